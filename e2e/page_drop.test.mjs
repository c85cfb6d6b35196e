// A real drop through the window: a folder and two files dragged from another program
// onto the drop zone, which lights up while they are over it; the page lists every image
// once, the file inside the dropped folder included only once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { findWindow, windowGeometry, xdotool, binDir } from './harness.mjs';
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
  const display = page.app.display;
  const dropped = [path.join(dir, 'trip'), path.join(dir, 'trip', 'map.png'), path.join(dir, 'cover.webp')];
  const source = spawn(path.join(binDir, 'drag_source'), dropped, { env: page.app.env, stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const [line] = await Promise.race([once(source.stdout, 'data'), once(source, 'exit')]);
    assert.match(String(line), /ready/);
    const program = await windowGeometry(display, await findWindow(display, 'Orveth - Image Optimizer'));
    const from = await windowGeometry(display, await findWindow(display, 'drag source'));
    const zone = await run(d, () => {
      const r = document.getElementById('dropZone').getBoundingClientRect();
      return { x: r.left + r.width * 0.75, y: r.top + r.height / 2 };
    });
    const [sx, sy] = [from.x + 60, from.y + 60];
    const [tx, ty] = [Math.round(program.x + zone.x), Math.round(program.y + zone.y)];
    await xdotool(display, 'mousemove', '--sync', String(sx), String(sy));
    await xdotool(display, 'mousedown', '1');
    for (let step = 1; step <= 10; step++) {
      await xdotool(display, 'mousemove', '--sync', String(Math.round(sx + ((tx - sx) * step) / 10)),
        String(Math.round(sy + ((ty - sy) * step) / 10)));
    }
    await waitFor(d, () => run(d, () => document.getElementById('dropZone').classList.contains('drag-over')),
      'the drop zone to light up');
    await xdotool(display, 'mouseup', '1');

    await waitFor(d, async () => (await text(d, 'fileCount')) === '3 files', 'three files listed');
    const names = (await rows(d)).map((r) => r.name).sort();
    assert.deepEqual(names, ['beach.jpg', 'cover.webp', 'map.png']);
    assert.equal(await run(d, () => document.getElementById('dropZone').classList.contains('drag-over')), false);
    assert.equal(await run(d, () => optimizeBtn.disabled), false);
  } finally {
    if (source.exitCode === null) source.kill();
  }
});
