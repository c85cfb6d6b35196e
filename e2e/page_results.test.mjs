// What a batch leaves behind as the user sees it in the window and on disk: an original
// kept when overwriting would make it larger, a cancel that stops a large file in
// progress without leaving temporaries, and AVIF output that another decoder reads.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, text, rows, addPaths, clearList, choose } from './page_support.mjs';

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-results-');
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

function pillow(script, ...args) {
  execFileSync('/usr/bin/python3', ['-c', script, ...args]);
}

async function runBatch(d, deadline) {
  await d.findElement(By.id('optimizeBtn')).click();
  await waitFor('the summary line', async () => (await text(d, 'summaryText')).startsWith('Done:'), deadline);
}

test('overwriting keeps a source that would come out larger and says so', async () => {
  const d = page.driver;
  const folder = path.join(dir, 'grow');
  fs.mkdirSync(folder);
  const photo = path.join(folder, 'photo.jpg');
  makeImages([{ path: photo, kind: 'photo', width: 320, height: 240 }]);
  // Re-saved at quality 60, the photo grows when encoded again at 100.
  pillow('import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[1], "JPEG", quality=60)', photo);
  const original = fs.readFileSync(photo);

  await choose(d, 'formatSelect', 'keep');
  await d.findElement(By.id('qualitySlider')).sendKeys(Key.END);
  await waitFor('quality 100', async () => (await text(d, 'qualityValue')) === '100');
  await d.findElement(By.id('overwriteOriginals')).click();
  await addPaths(d, [folder]);
  try {
    await runBatch(d);
  } finally {
    await d.findElement(By.id('overwriteOriginals')).click();
  }

  assert.ok(fs.readFileSync(photo).equals(original), 'the original bytes are untouched');
  assert.deepStrictEqual(fs.readdirSync(folder), ['photo.jpg']);
  const [row] = await rows(d);
  assert.deepStrictEqual([row.status, row.statusClass], ['Done', 'file-status done']);
  const warning = 'Kept the original: the optimized file was not smaller';
  assert.ok(row.statusTitle.split('\n').includes(warning), row.statusTitle);
  await d.findElement(By.css(`.file-row[data-id="${row.id}"] .file-format`)).click();
  await waitFor('the detail line', async () => (await text(d, 'rowDetailText')).startsWith('photo.jpg'));
  assert.ok((await text(d, 'rowDetailText')).split('\n').includes(warning), await text(d, 'rowDetailText'));
  await clearList(d);
});

test('cancel stops a large PNG at maximum optimisation and leaves no temporary behind', async () => {
  const d = page.driver;
  const folder = path.join(dir, 'large');
  fs.mkdirSync(folder);
  pillow(`import sys
from PIL import Image
size = (4000, 3000)
noise = Image.effect_noise(size, 50)
rgba = Image.merge('RGBA', (noise, Image.linear_gradient('L').resize(size),
                            noise.rotate(180), Image.radial_gradient('L').resize(size)))
rgba.save(sys.argv[1] + '/large.png', compress_level=1)`, folder);

  await choose(d, 'formatSelect', 'png');
  await choose(d, 'pngOptSelect', 'max');
  await addPaths(d, [folder]);
  await d.findElement(By.id('optimizeBtn')).click();
  await waitFor('the file in progress', async () => (await rows(d))[0].status === 'Processing...');
  await d.findElement(By.id('cancelBtn')).click();
  await waitFor('the batch to end after the cancel',
    async () => (await text(d, 'summaryText')).startsWith('Done:'), 30000);

  const [row] = await rows(d);
  assert.deepStrictEqual([row.status, row.statusClass, row.output], ['Cancelled', 'file-status cancelled', '\u2014']);
  assert.deepStrictEqual(fs.readdirSync(folder), ['large.png']);
  await clearList(d);
});

test('AVIF output from a PNG and a JPEG decodes with the sources\' dimensions', async () => {
  const d = page.driver;
  const folder = path.join(dir, 'avif');
  makeImages([
    { path: path.join(folder, 'photo.jpg'), kind: 'photo', width: 320, height: 240 },
    { path: path.join(folder, 'flat.png'), kind: 'flat', width: 300, height: 200 },
  ]);
  await choose(d, 'formatSelect', 'avif');
  await addPaths(d, [folder]);
  await runBatch(d);

  assert.deepStrictEqual((await rows(d)).map((r) => r.status), ['Done', 'Done']);
  for (const [name, size] of [['photo_OPTIMIZED.avif', '320x240'], ['flat_OPTIMIZED.avif', '300x200']]) {
    const info = execFileSync('avifdec', ['--info', path.join(folder, name)]).toString();
    assert.match(info, new RegExp(`Resolution\\s*: ${size}\\b`), name);
  }
  await clearList(d);
});
