// Files handed to the program at start (a file manager's "Open with Orveth",
// the desktop entry's %F) reach the page as a drop once it is ready.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { openApp, tempFolder, waitFor } from './harness.mjs';

const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

let app;

after(async () => {
  await app?.close();
});

test('absolute paths given at start are listed as a drop; other arguments are ignored', async (t) => {
  const folder = tempFolder(t, 'orveth launch ');
  const files = [path.join(folder, 'opened.png'), path.join(folder, 'also opened.png')];
  for (const file of files) await writeFile(file, onePixelPng);
  await writeFile(path.join(folder, 'relative.png'), onePixelPng);

  app = await openApp({ args: [...files, 'relative.png'] });

  const text = await waitFor('the page to list the launch files', async () => {
    const body = await app.driver.executeScript('return document.body.innerText;');
    return body.includes('opened.png') && body.includes('also opened.png') ? body : null;
  });
  assert.ok(!text.includes('relative.png'), 'a relative argument is not a file to open');
});
