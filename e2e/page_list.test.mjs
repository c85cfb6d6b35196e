// The list's columns: heads that sort by each column and back to the list's own order,
// and a name column that takes the room the others leave at the narrowest window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, rows, addPaths } from './page_support.mjs';

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-list-');
  makeImages([
    { path: path.join(dir, 'b10.png'), kind: 'photo', width: 60, height: 40 },
    { path: path.join(dir, 'a9.png'), kind: 'flat', width: 8, height: 8 },
    { path: path.join(dir, 'c1.png'), kind: 'photo', width: 120, height: 90, seed: 4 },
  ]);
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

const names = async (d) => (await rows(d)).map((r) => r.name);

async function clickHead(d, label, expected, what) {
  await d.findElement(By.xpath(`//div[@id="fileColumns"]/button[text()="${label}"]`)).click();
  await waitFor(what, async () => JSON.stringify(await names(d)) === JSON.stringify(expected));
}

test('the column heads sort by size and by name, and a third click restores the list order', async () => {
  const d = page.driver;
  const order = ['b10.png', 'a9.png', 'c1.png'];
  for (const name of order) await addPaths(d, [path.join(dir, name)]);
  assert.deepEqual(await names(d), order);
  const bySize = order.slice().sort((x, y) => fs.statSync(path.join(dir, x)).size - fs.statSync(path.join(dir, y)).size);
  assert.notDeepEqual(bySize, order);

  await clickHead(d, 'Size', bySize, 'smallest first');
  assert.equal(await run(d, () => document.querySelector('.column-head[data-sort="size"]').getAttribute('aria-sort')), 'ascending');
  await clickHead(d, 'Size', bySize.slice().reverse(), 'largest first');
  await clickHead(d, 'Size', order, 'the list order again');
  assert.equal(await run(d, () => document.querySelectorAll('.column-head[aria-sort]').length), 0);
  // Names compare as people read numbers: a9 before b10 before c1.
  await clickHead(d, 'Name', ['a9.png', 'b10.png', 'c1.png'], 'names in order');
  assert.deepEqual(await run(d, () => [...document.getElementById('fileColumns').children].map((b) => b.textContent)),
    ['Name', 'Format', 'Size', 'Status', 'Output', 'Saved']);
});

test('at the narrowest window the name column takes the free room', async () => {
  const d = page.driver;
  const rect = await d.manage().window().getRect();
  await d.manage().window().setRect({ width: rect.width + 900 - (await run(d, () => innerWidth)), height: rect.height });
  await waitFor('the window 900 px wide', async () => (await run(d, () => innerWidth)) === 900);
  const widths = await run(d, () => {
    const row = document.querySelector('#fileList .file-row');
    const free = row.clientWidth;
    return { name: row.children[0].getBoundingClientRect().width, row: free };
  });
  // Room for about 30 characters of a 12 px name, a third of the row.
  assert.ok(widths.name >= 190, `the name column is ${widths.name} px of ${widths.row}`);
});
