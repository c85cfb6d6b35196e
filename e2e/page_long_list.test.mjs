// A long list: every entry has its row in the document, and wherever the list is scrolled
// the rows in view are laid out at their places, with the scroll bar as long as all rows.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { run, inPage, text, rows, addPaths } from './page_support.mjs';

const COUNT = 1500;

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-long-');
  const first = path.join(dir, 'photo-0000.png');
  makeImages([{ path: first, kind: 'flat', width: 4, height: 4 }]);
  for (let i = 1; i < COUNT; i++) {
    fs.copyFileSync(first, path.join(dir, `photo-${String(i).padStart(4, '0')}.png`));
  }
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Scrolls the list to `top` (null: leaves it), waits for two frames, and reports what a user sees: for every
// point down the middle of the list, the id of the row under it and where that row sits.
async function scrollTo(d, top) {
  const ids = await listedIds(d);
  const view = await d.executeAsyncScript(function (top, done) {
    const fileList = document.getElementById('fileList');
    if (top !== null) fileList.scrollTop = top;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const box = fileList.getBoundingClientRect();
      const inner = box.top + fileList.clientTop;
      // Content coordinates: 0 is the top of the first row.
      const content = (y) => y - inner + fileList.scrollTop;
      const seen = [];
      for (let y = inner + 1; y < inner + fileList.clientHeight; y += 7) {
        const row = document.elementFromPoint(box.left + 40, y)?.closest('.file-row');
        seen.push(row ? { id: row.getAttribute('data-id'), top: content(row.getBoundingClientRect().top), y: content(y) } : null);
      }
      const shown = [...fileList.children].find((r) => r.getClientRects().length > 0);
      done({ scrollTop: fileList.scrollTop, scrollHeight: fileList.scrollHeight, clientHeight: fileList.clientHeight,
        rowHeight: shown.getBoundingClientRect().height, seen });
    }));
  }, top);
  return { ...view, ids };
}

// The ids of the listed entries, in list order, as the page holds them.
function listedIds(d) {
  return inPage(d, 'state.js', (m) => m.page.files.map((f) => String(f.id)));
}

// Every point in view shows the row whose slot (index times the row height) holds it.
function assertRowsInPlace(view, where) {
  const { ids, rowHeight, seen } = view;
  assert.ok(rowHeight > 20, `${where}: rows are laid out`);
  assert.strictEqual(view.scrollHeight, Math.round(ids.length * rowHeight), `${where}: the scroll height is every row's`);
  for (const point of seen) {
    assert.ok(point, `${where}: a row under every point of the list`);
    const index = Math.floor(point.y / rowHeight);
    assert.strictEqual(point.id, ids[index], `${where}: row ${index} under y ${point.y}`);
    assert.ok(Math.abs(point.top - index * rowHeight) < 1, `${where}: row ${index} at ${point.top}`);
  }
}

test('every entry has its row, and the rows in view sit at their places wherever the list is scrolled', async () => {
  const d = page.driver;
  assert.strictEqual(await addPaths(d, [dir]), true);
  assert.strictEqual(await text(d, 'fileCount'), `${COUNT} files`);
  const listed = await rows(d);
  const ids = await listedIds(d);
  assert.deepStrictEqual(listed.map((r) => r.id), ids);
  const real = fs.realpathSync(dir);
  for (const r of listed) {
    assert.match(r.name, /^photo-\d{4}\.png$/);
    assert.deepStrictEqual([r.title, r.format, r.status, r.statusClass, r.output, r.savings, r.savingsClass],
      [path.join(real, r.name) + '\n4 \u00d7 4', 'png', 'Pending', 'file-status pending', '\u2014', '\u2014', 'file-savings neutral']);
  }

  const top = await scrollTo(d, 0);
  assertRowsInPlace(top, 'top');
  const end = top.scrollHeight - top.clientHeight;
  // Jumps (a scroll bar dragged) and small steps (a wheel) both ways.
  const stops = [end / 2, end, end / 3, 0.7 * end, 0.7 * end + 100, 0.7 * end + 200, 0.7 * end + 150, 17, 0];
  for (const stop of stops) {
    const view = await scrollTo(d, stop);
    assert.ok(Math.abs(view.scrollTop - stop) < 1, `scrolled to ${stop}, at ${view.scrollTop}`);
    assertRowsInPlace(view, `at ${stop}`);
  }
});

test('a change out of view shows in view; a new render keeps the place; taller rows stay placed', async () => {
  const d = page.driver;
  const far = COUNT - 3;
  const farId = await inPage(d, 'list_view.js', (m, i) => import('./state.js').then(({ page }) => {
    const entry = page.files[i];
    entry.status = 'done';
    entry.outputSize = 2048;
    entry.savingsPercent = 12.5;
    m.updateFileRow(entry);
    return entry.id;
  }), far);
  const { rowHeight, clientHeight } = await scrollTo(d, 0);
  const view = await scrollTo(d, far * rowHeight - clientHeight / 2);
  assertRowsInPlace(view, 'near the end');
  const cells = await run(d, (id) => {
    const row = document.querySelector(`#fileList .file-row[data-id="${id}"]`);
    const box = row.getBoundingClientRect();
    const under = document.elementFromPoint(box.left + 40, box.top + box.height / 2).closest('.file-row');
    return [under === row, ...[...row.children].slice(3).map((c) => [c.className, c.textContent])];
  }, farId);
  assert.deepStrictEqual(cells, [true, ['file-status done', 'Done'], ['file-output-size', '2.0 KB'],
    ['file-savings positive', '-12.5%']]);

  await inPage(d, 'list_view.js', (m) => m.renderFileList());
  const again = await scrollTo(d, null);
  assert.strictEqual(again.scrollTop, view.scrollTop);
  assert.strictEqual(await run(d, () => document.querySelectorAll('#fileList .file-row').length), COUNT);
  assertRowsInPlace(again, 'rendered again');

  // Rows grown taller (as a larger font or zoom makes them) are placed by their new height
  // at the next scroll.
  await run(d, () => {
    const sheet = document.styleSheets[0];
    sheet.insertRule('.file-row { padding: 14px 12px; }', sheet.cssRules.length);
  });
  const taller = await scrollTo(d, again.scrollTop + 50);
  assert.ok(taller.rowHeight > again.rowHeight + 10, `rows grew from ${again.rowHeight} to ${taller.rowHeight}`);
  assertRowsInPlace(taller, 'taller rows');
});
