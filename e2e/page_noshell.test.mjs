// The page shown without the shell's script object (here: in a frame of the program's
// own page, which the shell does not equip): the theme still works, intake reports its
// error in the summary, and the picker does nothing visible.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, text, addPaths } from './page_support.mjs';

let page;

before(async () => {
  page = await openPage();
  const d = page.driver;
  await run(d, () => {
    const frame = document.createElement('iframe');
    frame.id = 'bareFrame';
    frame.src = 'index.html';
    frame.style.cssText = 'position: fixed; inset: 0; width: 100%; height: 100%; border: 0; z-index: 10;';
    document.body.appendChild(frame);
  });
  await d.switchTo().frame(await d.findElement(By.id('bareFrame')));
  await waitFor('the bare page', () => run(d, () => document.readyState === 'complete'));
});

after(async () => {
  await page.close();
});

test('the page has no shell object here', async () => {
  assert.equal(await run(page.driver, () => typeof window.__SHELL__), 'undefined');
});

test('the theme switch works without the shell', async () => {
  const d = page.driver;
  const before = await run(d, () => document.documentElement.getAttribute('data-theme'));
  await d.findElement(By.css('.theme-toggle')).click();
  const expected = before === 'dark' ? null : 'dark';
  await waitFor('the theme to switch', () => run(d, (e) => document.documentElement.getAttribute('data-theme') === e, expected));
  assert.equal(await text(d, 'themeLabel'), expected ? 'Dark' : 'Light');
});

test('the picker does nothing visible; intake names its error in the summary', async () => {
  const d = page.driver;
  await d.findElement(By.id('dropZone')).click();
  assert.equal(await text(d, 'summaryText'), 'Ready');
  await addPaths(d, ['/tmp']);
  assert.equal(await text(d, 'summaryText'), 'Error adding files: Command facility not available');
  assert.equal(await text(d, 'fileCount'), '0 files');
  assert.equal(await run(d, () => optimizeBtn.disabled), true);
});
