// A real drop through the window: a folder and two files dragged from another program
// onto the drop zone, which lights up while they are over it; the page lists every image
// once, the file inside the dropped folder included only once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { dragFiles } from './harness.mjs';
import { waitFor, run, text, rows } from './page_support.mjs';

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-drop-');
  makeImages([
    { path: path.join(dir, 'trip', 'beach.jpg'), kind: 'photo', width: 40, height: 30 },
    { path: path.join(dir, 'trip', 'map.png'), kind: 'flat', width: 20, height: 20 },
    { path: path.join(dir, 'cover.webp'), kind: 'photo', width: 16, height: 16 },
  ]);
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('dropping a folder with a file inside it and another file lists each image once', async () => {
  const d = page.driver;
  const dropped = [path.join(dir, 'trip'), path.join(dir, 'trip', 'map.png'), path.join(dir, 'cover.webp')];
  const zone = await run(d, () => {
    const r = document.getElementById('dropZone').getBoundingClientRect();
    return { x: r.left + r.width * 0.75, y: r.top + r.height / 2 };
  });
  const lit = () => run(d, () => document.getElementById('dropZone').classList.contains('drag-over'));
  await dragFiles(page.app, dropped, { point: zone, whileOver: () => waitFor('the drop zone to light up', lit) });

  await waitFor('three files listed', async () => (await text(d, 'fileCount')) === '3 files');
  const names = (await rows(d)).map((r) => r.name).sort();
  assert.deepEqual(names, ['beach.jpg', 'cover.webp', 'map.png']);
  assert.equal(await lit(), false);
  assert.equal(await run(d, () => optimizeBtn.disabled), false);
});
