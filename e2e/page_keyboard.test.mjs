// The page from the keyboard alone: Tab reaches every control, in both themes each shows
// where the focus is, and Enter or Space on the drop zone opens the file picker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { findWindow, xdotool } from './harness.mjs';
import { waitFor, run, addPaths } from './page_support.mjs';

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-keys-');
  makeImages([{ path: path.join(dir, 'a.png'), kind: 'flat', width: 8, height: 8 }]);
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// The focused element's name (its id, else its text) and whether it, or the part that
// draws it, shows a focus mark (an outline or a ring). Buttons fade their outline in,
// so the mark is read where its transition ends.
function focused(d) {
  return run(d, () => {
    const el = document.activeElement;
    const drawn = el.id === 'themeToggle' ? el.nextElementSibling : el;
    drawn.getAnimations().forEach((a) => a.finish());
    const style = getComputedStyle(drawn);
    let mark = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
    if (el.matches('select, input[type="number"]')) mark = style.boxShadow !== 'none';
    return { name: el.id || el.textContent.trim(), mark };
  });
}

async function tabThrough(d) {
  await run(d, () => document.activeElement && document.activeElement.blur());
  const seen = [];
  for (let i = 0; i < 40; i++) {
    await d.actions().sendKeys(Key.TAB).perform();
    const now = await focused(d);
    if (seen.length > 0 && now.name === seen[0].name) break;
    seen.push(now);
  }
  return seen;
}

test('Tab reaches every control, and each shows its focus in both themes', async () => {
  const d = page.driver;
  await addPaths(d, [path.join(dir, 'a.png')]);
  for (const theme of ['light', 'dark']) {
    await run(d, (t) => {
      if (t === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
      else document.documentElement.removeAttribute('data-theme');
    }, theme);
    const seen = await tabThrough(d);
    const names = seen.map((s) => s.name);
    for (const id of ['themeToggle', 'presetSelect', 'dropZone', 'clearBtn', 'fileList', 'formatSelect',
      'qualitySlider', 'resizeSelect', 'stripMetadata', 'overwriteOriginals', 'optimizeBtn', 'support@orveth.app']) {
      assert.ok(names.includes(id), `${theme}: Tab reaches ${id} (reached ${names.join(', ')})`);
    }
    for (const s of seen) assert.ok(s.mark, `${theme}: ${s.name} shows its focus`);
  }
});

test('Enter and Space on the drop zone open the file picker', async () => {
  const d = page.driver;
  for (const key of [Key.ENTER, Key.SPACE]) {
    await run(d, () => document.getElementById('dropZone').focus());
    await d.actions().sendKeys(key).perform();
    const dialog = await findWindow(page.app.display, 'Open File');
    // Dismissed as a user would: Escape until the chooser is gone.
    await waitFor('the chooser to close', async () => {
      await xdotool(page.app.display, 'windowfocus', '--sync', dialog).catch(() => {});
      await xdotool(page.app.display, 'key', 'Escape').catch(() => {});
      const open = await xdotool(page.app.display, 'search', '--onlyvisible', '--name', '^Open File$').catch(() => '');
      return open === '';
    }, 30000, 500);
  }
});
