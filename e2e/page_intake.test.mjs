// Intake as the user sees it: the empty state, folders and files together listed once,
// overlapping intakes, the count text, Clear, and outside names shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { Key } from 'selenium-webdriver';
import { By, waitFor, run, inPage, text, shown, rows, addPaths, clearList, sizeText } from './page_support.mjs';

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-intake-');
  makeImages([
    { path: path.join(dir, 'album', 'a.jpg'), kind: 'photo', width: 64, height: 48 },
    { path: path.join(dir, 'album', 'b.png'), kind: 'flat', width: 30, height: 20 },
    { path: path.join(dir, 'album', 'deeper', 'c.webp'), kind: 'photo', width: 16, height: 16 },
    { path: path.join(dir, 'loose.png'), kind: 'flat', width: 8, height: 8 },
    { path: path.join(dir, '<img src=x onerror=alert(1)>.png'), kind: 'flat', width: 5, height: 5 },
  ]);
  fs.writeFileSync(path.join(dir, 'album', 'notes.txt'), 'not an image');
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('an empty list shows the empty state, "0 files" and disabled buttons', async () => {
  const d = page.driver;
  assert.strictEqual(await text(d, 'fileCount'), '0 files');
  assert.ok(await shown(d, 'emptyState'));
  assert.strictEqual(await text(d, 'emptyState'), 'No files added yet');
  assert.deepStrictEqual(await run(d, () => [optimizeBtn.disabled, clearBtn.disabled]), [true, true]);
  assert.strictEqual(await text(d, 'summaryText'), 'Ready');
});

test('a folder and a file inside it list every image once, with format, size and path', async () => {
  const d = page.driver;
  const album = path.join(dir, 'album');
  assert.strictEqual(await addPaths(d, [album, path.join(album, 'b.png'), album]), true);
  const listed = await rows(d);
  assert.deepStrictEqual(listed.map((r) => r.name).sort(), ['a.jpg', 'b.png', 'c.webp']);
  assert.strictEqual(await text(d, 'fileCount'), '3 files');
  const b = listed.find((r) => r.name === 'b.png');
  // The name's tooltip: the full path, then the pixel size.
  assert.strictEqual(b.title, fs.realpathSync(path.join(album, 'b.png')) + '\n30 \u00d7 20');
  assert.strictEqual(b.format, 'png');
  assert.strictEqual(b.size, await sizeText(d, fs.statSync(path.join(album, 'b.png')).size));
  assert.deepStrictEqual([b.status, b.statusClass, b.output, b.savings, b.savingsClass],
    ['Pending', 'file-status pending', '\u2014', '\u2014', 'file-savings neutral']);
  assert.deepStrictEqual(await run(d, () => [optimizeBtn.disabled, clearBtn.disabled]), [false, false]);
  assert.strictEqual(await run(d, () => document.getElementById('emptyState')), null);

  // Dropping the same folder again adds nothing.
  await addPaths(d, [album]);
  assert.strictEqual((await rows(d)).length, 3);
});

test('two overlapping intakes list a shared file once', async () => {
  const d = page.driver;
  await clearList(d);
  const loose = path.join(dir, 'loose.png');
  await inPage(d, 'intake.js', (m, a, b) => Promise.all([m.addPaths(a), m.addPaths(b)]),
    [loose, path.join(dir, 'album')], [path.join(dir, 'album', 'a.jpg'), loose]);
  const names = (await rows(d)).map((r) => r.name).sort();
  assert.deepStrictEqual(names, ['a.jpg', 'b.png', 'c.webp', 'loose.png']);
  assert.strictEqual(await text(d, 'fileCount'), '4 files');
});

test('Clear empties the list; one entry reads "1 file"', async () => {
  const d = page.driver;
  await clearList(d);
  assert.ok(await shown(d, 'emptyState'));
  assert.strictEqual(await text(d, 'summaryText'), 'Ready');
  assert.deepStrictEqual(await run(d, () => [optimizeBtn.disabled, clearBtn.disabled]), [true, true]);
  await addPaths(d, [path.join(dir, 'loose.png')]);
  assert.strictEqual(await text(d, 'fileCount'), '1 file');
});

test('a file named like markup is shown as text', async () => {
  const d = page.driver;
  const name = '<img src=x onerror=alert(1)>.png';
  await addPaths(d, [path.join(dir, name)]);
  const row = (await rows(d)).find((r) => r.name === name);
  assert.ok(row, 'the row shows the name as typed');
  assert.strictEqual(row.title, path.join(fs.realpathSync(dir), name) + '\n5 \u00d7 5');
  assert.strictEqual(await run(d, () => document.querySelectorAll('#fileList img').length), 0);
});

test('files named by path that are not images are counted in the footer; folders and missing images are not', async () => {
  const d = page.driver;
  const before = (await rows(d)).length;
  const shots = path.join(dir, 'shots.2024');
  makeImages([{ path: path.join(shots, 'kept.png'), kind: 'flat', width: 4, height: 4 }]);
  fs.writeFileSync(path.join(dir, 'anim.gif'), 'GIF89a');
  fs.mkdirSync(path.join(dir, 'empty'), { recursive: true });
  // A folder named like a file, reached through a link: its entries carry the resolved path.
  fs.symlinkSync(shots, path.join(dir, 'link.d'));
  await addPaths(d, [path.join(dir, 'album', 'notes.txt'), path.join(dir, 'missing.png'), path.join(dir, 'anim.gif'),
    shots, path.join(dir, 'link.d'), path.join(dir, 'empty')]);
  assert.strictEqual((await rows(d)).length, before + 1);
  assert.ok(await shown(d, 'intakeNotice'));
  assert.strictEqual(await text(d, 'intakeNotice'), '2 files skipped: not JPEG, PNG, WebP or AVIF');
  assert.strictEqual(await text(d, 'summaryText'), 'Ready');

  await addPaths(d, [path.join(dir, 'album', 'notes.txt')]);
  assert.strictEqual(await text(d, 'intakeNotice'), '1 file skipped: not JPEG, PNG, WebP or AVIF');
  await addPaths(d, [path.join(dir, 'loose.png')]);
  assert.ok(!(await shown(d, 'intakeNotice')));
});

test('a refused intake names the error in the summary and keeps the list', async () => {
  const d = page.driver;
  const before = (await rows(d)).length;
  await addPaths(d, 'not a list');
  const summary = await text(d, 'summaryText');
  assert.match(summary, /^Error adding files: invalid args `paths` for command `add_paths`: /);
  assert.strictEqual((await rows(d)).length, before);
});

test('Clear All on more than 100 files asks first; Escape takes the question back', async () => {
  const d = page.driver;
  await clearList(d);
  const many = path.join(dir, 'many');
  fs.mkdirSync(many);
  for (let i = 0; i < 101; i++) fs.copyFileSync(path.join(dir, 'loose.png'), path.join(many, `p${i}.png`));
  await addPaths(d, [many]);
  assert.strictEqual(await text(d, 'fileCount'), '101 files');
  const clear = await d.findElement(By.id('clearBtn'));
  await clear.click();
  assert.strictEqual(await clear.getText(), 'Remove all 101 files?');
  assert.strictEqual(await text(d, 'fileCount'), '101 files');
  await d.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor('the question taken back', async () => (await clear.getText()) === 'Clear All');
  assert.strictEqual(await text(d, 'fileCount'), '101 files');
  await clear.click();
  await clear.click();
  await waitFor('an empty list', async () => (await text(d, 'fileCount')) === '0 files');
  assert.strictEqual(await clear.getText(), 'Clear All');
});
