// Folders from the picker: "Add folder…" opens the shell's folder chooser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './page_launch.mjs';
import { findWindow, xdotool } from './harness.mjs';
import { By, waitFor, text } from './page_support.mjs';

let page;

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
  const chooser = await findWindow(display, 'Add Folder');
  const open = () => xdotool(display, 'search', '--onlyvisible', '--name', '^Add Folder$').catch(() => '');
  await waitFor('the chooser to close', async () => {
    await xdotool(display, 'windowfocus', '--sync', chooser).catch(() => {});
    await xdotool(display, 'key', 'Escape').catch(() => {});
    return (await open()) === '';
  }, 30000, 500);
  assert.equal(await text(d, 'fileCount'), '0 files');
  assert.equal(await text(d, 'summaryText'), 'Ready');
});
