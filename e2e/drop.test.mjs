// A real file drop: a GTK drag source offers two files, xdotool drags them
// onto the program's window, and the page receives their paths.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { openApp, dragFiles, tempFolder, waitFor } from './harness.mjs';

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

test('files dropped on the window reach the page as over, then drop with their paths', async (t) => {
  const folder = tempFolder(t, 'orveth drop ');
  const files = [path.join(folder, 'first.png'), path.join(folder, 'second café.png')];
  for (const file of files) await writeFile(file, onePixelPng);

  await app.driver.executeScript(`
    window.__drops = [];
    window.__SHELL__.window.onDragDrop((event) => window.__drops.push(event));`);

  await dragFiles(app, files, {
    whileOver: () => waitFor('the page told of files over the window', async () =>
      app.driver.executeScript('return window.__drops.some((e) => e.type === "over");')),
  });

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
});
