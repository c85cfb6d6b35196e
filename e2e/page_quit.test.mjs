// Closing the window during a batch, as a person does: the program stops its files,
// removes the temporaries it was writing, and ends; the sources stay as they were.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { closeWindow, findWindow, tempFolder } from './harness.mjs';
import { makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, text, addPaths, choose } from './page_support.mjs';

// ".orveth-tmp-{pid}-{uuid}": the writer's process id comes first.
const TEMPORARY = /^\.orveth-tmp-(\d+)-/;

const temporaries = (dir) => fs.readdirSync(dir).filter((name) => TEMPORARY.test(name));
const digest = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Gone, or ended and not yet reaped by its parent (the WebDriver server).
function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

test('closing the window mid-batch removes the temporaries in flight and ends the program', async (t) => {
  // Random pixels hardly compress: each output at JPEG quality 100 is tens of megabytes,
  // so its temporary takes a while to write, and each file takes seconds.
  const dir = tempFolder(t, 'orveth-quit-');
  const sources = [1, 2, 3, 4].map((i) => path.join(dir, `noise${i}.png`));
  makeImages([{ path: sources[0], kind: 'noise', width: 5000, height: 5000 }]);
  for (const copy of sources.slice(1)) fs.copyFileSync(sources[0], copy);
  const before = sources.map(digest);

  const page = await openPage();
  t.after(() => page.close());
  const d = page.driver;
  const window = await findWindow(page.app.display, 'Orveth - Image Optimizer');
  await addPaths(d, [dir]);
  await waitFor('the files listed', async () => (await text(d, 'fileCount')) === '4 files');
  await choose(d, 'formatSelect', 'jpg');
  await d.findElement(By.id('qualitySlider')).sendKeys(Key.END);
  await waitFor('quality 100', async () => (await text(d, 'qualityValue')) === '100');
  await d.findElement(By.id('optimizeBtn')).click();

  // A temporary exists from the moment a file's output starts to be written until its rename.
  const name = await waitFor('a temporary beside the sources', () => temporaries(dir)[0], 240000, 5);
  const started = Date.now();
  await closeWindow(page.app.display, window);
  const stillThere = fs.existsSync(path.join(dir, name));
  const pid = Number(name.match(TEMPORARY)[1]);
  await waitFor('the program to end', () => ended(pid), 120000);
  console.log(`closed with ${name} ${stillThere ? 'still being written' : 'already renamed'}; ended after ${Date.now() - started} ms`);

  assert.deepEqual(temporaries(dir), []);
  assert.deepEqual(sources.map(digest), before);
  // The batch stopped with the window: the files still to come were never written.
  assert.ok(fs.readdirSync(dir).filter((n) => n.endsWith('_OPTIMIZED.jpg')).length < sources.length);
});
