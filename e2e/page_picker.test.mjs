// Folders from the picker: "Add folder…" opens the shell's folder chooser, and the
// folder picked there is listed like a dropped one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openPage } from './page_launch.mjs';
import { makeImages } from './page_fixtures.mjs';
import { findWindow, tempFolder, xdotool } from './harness.mjs';
import { By, waitFor, text, rows } from './page_support.mjs';

let page;

// Whether the folder chooser is on screen.
async function chooserOpen(display) {
  return (await xdotool(display, 'search', '--onlyvisible', '--name', '^Add Folder$').catch(() => '')) !== '';
}

// Closes the chooser `id` with Escape, as often as it takes to reach it.
function dismiss(display, id) {
  return waitFor('the chooser to close', async () => {
    await xdotool(display, 'windowfocus', '--sync', id).catch(() => {});
    await xdotool(display, 'key', 'Escape').catch(() => {});
    return !(await chooserOpen(display));
  }, 30000, 500);
}

before(async () => {
  page = await openPage();
});

after(async () => {
  await page.close();
});

test('"Add folder…" opens the folder chooser; dismissing it adds nothing', async () => {
  const d = page.driver;
  const { display } = page.app;
  const button = await d.findElement(By.id('addFolderBtn'));
  assert.equal(await button.getText(), 'Add folder…');
  await button.click();
  await dismiss(display, await findWindow(display, 'Add Folder'));
  assert.equal(await text(d, 'fileCount'), '0 files');
  assert.equal(await text(d, 'summaryText'), 'Ready');
});

test('a folder picked in the chooser lists its images', async (t) => {
  const folder = path.join(tempFolder(t, 'orveth-picker-'), 'Holiday photos');
  makeImages([
    { path: path.join(folder, 'beach.jpg'), kind: 'photo', width: 32, height: 24 },
    { path: path.join(folder, 'dunes.png'), kind: 'flat', width: 16, height: 16 },
    { path: path.join(folder, 'sunset.webp'), kind: 'photo', width: 20, height: 20 },
  ]);
  fs.writeFileSync(path.join(folder, 'notes.txt'), 'not an image');

  const d = page.driver;
  const { display } = page.app;
  // As a person at the keyboard: leave the recent files for the home folder (Alt+Home),
  // open the location entry (Ctrl+L), type the folder's path and press Enter. The chooser
  // changes to the home folder in the background and then empties the entry, so on a busy
  // machine it can wipe the first characters typed, and the chooser then answers with a
  // folder that does not exist, or stays open. A person who sees nothing listed tries again.
  for (let attempt = 1; ; attempt++) {
    await d.findElement(By.id('addFolderBtn')).click();
    const chooser = await findWindow(display, 'Add Folder');
    await xdotool(display, 'windowfocus', '--sync', chooser);
    await xdotool(display, 'key', 'alt+Home', 'ctrl+l');
    await xdotool(display, 'type', '--delay', '10', folder);
    await xdotool(display, 'key', 'Return');
    const closed = await waitFor('the chooser to close', async () => !(await chooserOpen(display)), 20000)
      .then(() => true, () => false);
    // The chooser's answer arrives as one addition: whatever it brought is listed at once.
    if (closed && await waitFor('files listed', async () => (await text(d, 'fileCount')) !== '0 files', 10000)
      .then(() => true, () => false)) break;
    assert.ok(attempt < 3, 'no folder listed in three attempts');
    console.log(`attempt ${attempt} listed nothing (the chooser ${closed ? 'closed' : 'stayed open'}); trying again`);
    if (!closed) await dismiss(display, chooser);
  }

  const listed = await rows(d);
  assert.deepEqual(listed.map((r) => r.name).sort(), ['beach.jpg', 'dunes.png', 'sunset.webp']);
  assert.equal(await text(d, 'fileCount'), '3 files');
  assert.deepEqual(listed.map((r) => r.format).sort(), ['jpg', 'png', 'webp']);
  for (const r of listed) assert.ok(r.title.startsWith(path.join(fs.realpathSync(folder), r.name) + '\n'), r.title);
});
