// A batch as the user follows it: each row's status, output size and savings, the footer's
// progress and the summary line, an error row, metadata kept when Strip metadata is unchecked,
// and cancelling part-way.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, text, shown, rows, addPaths, clearList, choose, sizeText } from './page_support.mjs';

let page;
let dir;

// Percentages as the back end rounds them: two decimals, halves away from zero.
function percent(out, base) {
  const p = ((base - out) / base) * 100;
  return Math.sign(p) * (Math.round(Math.abs(p) * 100) / 100);
}

function optimizedName(file) {
  const ext = path.extname(file);
  return path.join(path.dirname(file), path.basename(file, ext) + '_OPTIMIZED' + ext);
}

before(async () => {
  dir = tempDir('orveth-batch-');
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a mixed batch shows each file\'s outcome, the full bar and the summary line', async () => {
  const d = page.driver;
  const mixed = path.join(dir, 'mixed');
  const files = {
    photo: path.join(mixed, 'photo.jpg'),
    flat: path.join(mixed, 'flat.png'),
    web: path.join(mixed, 'pic.webp'),
    broken: path.join(mixed, 'broken.png'),
  };
  makeImages([
    { path: files.photo, kind: 'photo', width: 320, height: 240 },
    { path: files.flat, kind: 'flat', width: 300, height: 200 },
    { path: files.web, kind: 'photo', width: 200, height: 150, seed: 2 },
    { path: files.broken, kind: 'broken' },
  ]);
  await addPaths(d, [mixed]);
  assert.strictEqual(await text(d, 'fileCount'), '4 files');

  await d.findElement(By.id('optimizeBtn')).click();
  await waitFor('the summary line', async () => (await text(d, 'summaryText')).startsWith('Done:'));

  const byName = Object.fromEntries((await rows(d)).map((r) => [r.name, r]));
  let totalIn = 0;
  let totalOut = 0;
  for (const key of ['photo', 'flat', 'web']) {
    const source = files[key];
    const row = byName[path.basename(source)];
    const inSize = fs.statSync(source).size;
    const outSize = fs.statSync(optimizedName(source)).size;
    totalIn += inSize;
    totalOut += outSize;
    const saved = percent(outSize, inSize);
    assert.deepStrictEqual([row.status, row.statusClass], ['Done', 'file-status done'], key);
    assert.strictEqual(row.output, await sizeText(d, outSize), key);
    assert.strictEqual(row.savings, (saved > 0 ? '-' : '+') + Math.abs(saved).toFixed(1) + '%', key);
    assert.strictEqual(row.savingsClass, 'file-savings ' + (saved > 0 ? 'positive' : saved < 0 ? 'negative' : 'neutral'));
  }
  const broken = byName['broken.png'];
  assert.deepStrictEqual([broken.status, broken.statusClass, broken.output, broken.savings],
    ['Error', 'file-status error', '\u2014', '\u2014']);
  assert.ok(!fs.existsSync(optimizedName(files.broken)));
  // The reason is the status cell's tooltip, and the selected row's detail line shows it.
  assert.match(broken.statusTitle, /^Failed to open image: \S/);
  assert.strictEqual(byName['photo.jpg'].statusTitle, `Saved as ${optimizedName(fs.realpathSync(files.photo))}`);
  assert.ok(!(await shown(d, 'rowDetail')));
  await d.findElement(By.css(`.file-row[data-id="${broken.id}"] .file-format`)).click();
  await waitFor('the detail line', () => shown(d, 'rowDetail'));
  assert.strictEqual(await text(d, 'rowDetailText'), `broken.png \u2014 Error\n${broken.statusTitle}`);
  assert.ok(!(await shown(d, 'revealBtn')), 'nothing to show in a folder for a failed file');
  // A done row tells where its output went.
  await d.findElement(By.css(`.file-row[data-id="${byName['photo.jpg'].id}"] .file-size`)).click();
  await waitFor('the photo selected', async () => (await text(d, 'rowDetailText')).startsWith('photo.jpg'));
  assert.strictEqual(await text(d, 'rowDetailText'),
    `photo.jpg \u2014 Done\nSaved as ${optimizedName(fs.realpathSync(files.photo))}`);
  assert.ok(await shown(d, 'revealBtn'));
  assert.strictEqual(await d.findElement(By.id('revealBtn')).getText(), 'Show in folder');
  // From the keyboard: the focused list's arrows move the selection, Escape closes it.
  const list = await d.findElement(By.id('fileList'));
  await list.sendKeys(Key.HOME);
  const first = (await rows(d))[0];
  await waitFor('the first row selected', async () =>
    (await text(d, 'rowDetailText')).startsWith(`${first.name} \u2014 ${first.status}`));
  await list.sendKeys(Key.ESCAPE);
  await waitFor('the detail line closed', async () => !(await shown(d, 'rowDetail')));
  // The back end totals written files only, so a failed file does not read as saved.

  const saved = percent(totalOut, totalIn);
  assert.strictEqual(await text(d, 'summaryText'),
    `Done: 3 optimized, 1 failed | ${await sizeText(d, totalIn)} -> ${await sizeText(d, totalOut)} (${saved.toFixed(1)}% saved)`);
  assert.strictEqual(await text(d, 'progressText'), '4 / 4');
  assert.strictEqual(await run(d, () => progressBar.style.width), '100%');
  assert.ok(await shown(d, 'progressSection'));
  assert.ok(await shown(d, 'optimizeBtn'));
  assert.ok(!(await shown(d, 'cancelBtn')));
  assert.strictEqual(await run(d, () => optimizeBtn.disabled), false);

  // Clear hides the progress and returns the summary to Ready.
  await clearList(d);
  assert.ok(!(await shown(d, 'progressSection')));
  assert.strictEqual(await text(d, 'summaryText'), 'Ready');
});

test('with Strip metadata unchecked the output keeps the camera\'s EXIF', async () => {
  const d = page.driver;
  const source = path.join(dir, 'camera', 'shot.jpg');
  makeImages([{ path: source, kind: 'photo', width: 160, height: 120 }]);
  execFileSync('exiftool', ['-q', '-overwrite_original', '-Make=Canon', '-Orientation#=6', source]);
  const readBack = (file) => execFileSync('exiftool', ['-s3', '-n', '-Make', '-Orientation', file], { encoding: 'utf8' });
  assert.strictEqual(readBack(source), 'Canon\n6\n');
  await addPaths(d, [source]);
  assert.strictEqual(await run(d, () => stripMetadata.checked), true);
  await d.findElement(By.id('stripMetadata')).click();
  await waitFor(d, () => run(d, () => !stripMetadata.checked), 'strip metadata off');

  await d.findElement(By.id('optimizeBtn')).click();
  await waitFor(d, async () => (await text(d, 'summaryText')).startsWith('Done: 1 optimized'), 'the summary line');
  assert.strictEqual(readBack(optimizedName(source)), 'Canon\n1\n');

  await d.findElement(By.id('stripMetadata')).click();
  await waitFor(d, () => run(d, () => stripMetadata.checked), 'strip metadata on again');
  await clearList(d);
});

test('cancelling part-way finishes started files and marks the skipped ones Cancelled', async () => {
  const d = page.driver;
  const big = path.join(dir, 'big');
  const images = [];
  for (let i = 0; i < 24; i++) {
    images.push({ path: path.join(big, `frame${String(i).padStart(2, '0')}.png`), kind: 'photo', width: 320, height: 240, seed: i });
  }
  makeImages(images);
  await choose(d, 'formatSelect', 'png');
  await choose(d, 'pngOptSelect', 'medium');
  await addPaths(d, [big]);
  assert.strictEqual(await text(d, 'fileCount'), '24 files');

  await d.findElement(By.id('optimizeBtn')).click();
  assert.ok(await shown(d, 'cancelBtn'));
  assert.ok(!(await shown(d, 'optimizeBtn')));
  assert.strictEqual(await run(d, () => clearBtn.disabled), true);
  assert.ok(await shown(d, 'progressSection'));
  await waitFor('a file in progress', async () => (await rows(d)).some((r) => r.status === 'Processing...'));
  const processing = (await rows(d)).find((r) => r.status === 'Processing...');
  assert.strictEqual(processing.statusClass, 'file-status processing');

  // Progress events update their own rows in place: the row elements outlive them.
  await run(d, () => document.querySelectorAll('#fileList .file-row').forEach((row) => { row.dataset.seen = '1'; }));
  await waitFor('a finished file', async () => (await rows(d)).some((r) => r.status === 'Done'));
  assert.ok(await shown(d, 'cancelBtn'), 'still running');
  assert.strictEqual(await run(d, () => document.querySelectorAll('#fileList .file-row:not([data-seen])').length), 0);

  await d.findElement(By.id('cancelBtn')).click();
  await waitFor('the summary after the cancel', async () => (await text(d, 'summaryText')).startsWith('Done:'));

  const listed = await rows(d);
  const done = listed.filter((r) => r.status === 'Done').length;
  const cancelled = listed.filter((r) => r.status === 'Cancelled');
  assert.ok(done >= 1, 'the started files finished');
  assert.ok(cancelled.length >= 1, 'some files were skipped');
  assert.strictEqual(done + cancelled.length, 24);
  assert.ok(cancelled.every((r) => r.statusClass === 'file-status cancelled' && r.output === '\u2014'));
  assert.match(await text(d, 'summaryText'), new RegExp(`^Done: ${done} optimized, ${cancelled.length} cancelled \\| `));
  assert.strictEqual(await text(d, 'progressText'), '24 / 24');
  assert.strictEqual(await run(d, () => progressBar.style.width), '100%');
  assert.ok(await shown(d, 'optimizeBtn'));
  assert.ok(!(await shown(d, 'cancelBtn')));
  for (const r of cancelled) assert.ok(!fs.existsSync(optimizedName(path.join(big, r.name))), r.name);
});
