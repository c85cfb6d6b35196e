// A real file drop: a GTK drag source offers two files, xdotool drags them
// onto the program's window, and the page receives their paths.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openApp, findWindow, windowGeometry, xdotool, binDir, waitFor } from './harness.mjs';

const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

let app;

before(async () => {
  app = await openApp();
});

after(async () => {
  await app?.close();
});

test('files dropped on the window reach the page as over, then drop with their paths', async () => {
  const folder = await mkdtemp(path.join(tmpdir(), 'orveth drop '));
  const files = [path.join(folder, 'first.png'), path.join(folder, 'second café.png')];
  for (const file of files) await writeFile(file, onePixelPng);

  await app.driver.executeScript(`
    window.__drops = [];
    window.__SHELL__.window.onDragDrop((event) => window.__drops.push(event));`);

  const source = spawn(path.join(binDir, 'drag_source'), files, {
    env: app.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    await waitFor('the drag source', async () => {
      const line = await Promise.race([once(source.stdout, 'data'), once(source, 'exit')]);
      return String(line[0]).includes('ready');
    });
    const target = await windowGeometry(app.display, await findWindow(app.display, 'Orveth - Image Optimizer'));
    const sourceWindow = await windowGeometry(app.display, await findWindow(app.display, 'drag source'));
    const [sx, sy] = [sourceWindow.x + 60, sourceWindow.y + 60];
    const [tx, ty] = [target.x + target.width / 2, target.y + target.height / 2];
    await xdotool(app.display, 'mousemove', '--sync', String(sx), String(sy));
    await xdotool(app.display, 'mousedown', '1');
    // Move in steps, as a hand would: GTK starts a drag after a few pixels of travel.
    for (let step = 1; step <= 10; step++) {
      const x = Math.round(sx + ((tx - sx) * step) / 10);
      const y = Math.round(sy + ((ty - sy) * step) / 10);
      await xdotool(app.display, 'mousemove', '--sync', String(x), String(y));
    }
    await waitFor('the page told of files over the window', async () =>
      app.driver.executeScript('return window.__drops.some((e) => e.type === "over");'));
    await xdotool(app.display, 'mouseup', '1');

    const drops = await waitFor('the drop', async () => {
      const events = await app.driver.executeScript('return window.__drops;');
      return events.some((e) => e.type === 'drop') ? events : null;
    });
    assert.equal(drops[0].type, 'over');
    assert.deepEqual(drops.at(-1), { type: 'drop', paths: files });
    assert.ok(!drops.some((e) => e.type === 'leave'), 'no leave before a drop');

    // The page itself took the paths and listed both files.
    const names = await waitFor('the page to list the files', async () => {
      const text = await app.driver.executeScript('return document.body.innerText;');
      return text.includes('first.png') && text.includes('second café.png') ? text : null;
    });
    assert.ok(names);
  } finally {
    if (source.exitCode === null) source.kill();
  }
});
