// The file list: one row per entry, in list order, written by renderCells. A long list
// displays only the rows near the visible part (see showRowsNear). One row can be
// selected (a click, or the arrow keys in the focused list); its detail line under the
// list says what became of its file: the error, the output and any warnings.
import { byId, setNotice, setShown } from './dom.js';
import { page } from './state.js';
import { call, errorText } from './shell.js';
import { formatBytes, savingsClass, savingsText, statusClass, statusText } from './format.js';

const fileList = byId('fileList');
const fileCount = byId('fileCount');
const emptyState = byId('emptyState');
const rowDetail = byId('rowDetail');
const rowDetailText = byId('rowDetailText');
const revealBtn = byId('revealBtn');
const fileColumns = byId('fileColumns');

// Rows are deep clones of one prepared row: a pending entry's row, hidden (see
// showRowsNear). Cloning it and writing only the cells that differ takes about two thirds
// of the time of building each row node by node.
const ROW_TEMPLATE = (() => {
  const row = document.createElement('div');
  row.className = 'file-row';
  row.setAttribute('role', 'option');
  row.hidden = true;
  const cells = [
    ['file-name', ''],
    ['file-format', ''],
    ['file-size', ''],
    ['file-status ' + statusClass(null), statusText(null)],
    ['file-output-size', '\u2014'],
    ['file-savings ' + savingsClass(null), savingsText(null)],
  ];
  for (const [className, text] of cells) {
    const cell = document.createElement('span');
    cell.className = className;
    cell.textContent = text;
    row.appendChild(cell);
  }
  return row;
})();

// Sets a cell's class and text where they differ from what it shows.
function setCell(cell, className, text) {
  if (cell.className !== className) cell.className = className;
  if (cell.textContent !== text) cell.textContent = text;
}

function setTitle(cell, title) {
  if (cell.title !== title) cell.title = title;
}

// What became of the entry's file, in full: the error of a failed file; where a done
// one was written and its warnings; empty when there is nothing to tell.
function outcomeText(entry) {
  if (entry.status === 'error' && entry.error) return entry.error;
  if (entry.status !== 'done') return '';
  const lines = entry.outputPath ? ['Saved as ' + entry.outputPath] : [];
  return lines.concat(entry.warnings || []).join('\n');
}

// The name's tooltip: the full path, and the pixel size when intake could read it.
function nameTitle(entry) {
  return entry.width > 0 && entry.height > 0 ? entry.path + '\n' + entry.width + ' \u00d7 ' + entry.height : entry.path;
}

// Writes every cell of `row` from `entry`. Texts taken from the entry go in as text,
// never as markup.
function renderCells(row, entry) {
  const [name, format, size, status, output, savings] = row.children;
  setTitle(name, nameTitle(entry));
  setCell(name, 'file-name', entry.filename);
  setCell(format, 'file-format', entry.format);
  setCell(size, 'file-size', formatBytes(entry.size));
  setCell(status, 'file-status ' + statusClass(entry.status), statusText(entry.status));
  setTitle(status, outcomeText(entry));
  status.toggleAttribute('data-warned', entry.status === 'done' && entry.warnings && entry.warnings.length > 0);
  setCell(output, 'file-output-size', entry.outputSize != null ? formatBytes(entry.outputSize) : '\u2014');
  setTitle(output, entry.status === 'done' && entry.outputPath ? entry.outputPath : '');
  setCell(savings, 'file-savings ' + savingsClass(entry.savingsPercent), savingsText(entry.savingsPercent));
}

function buildRow(entry) {
  const row = ROW_TEMPLATE.cloneNode(true);
  row.setAttribute('data-id', entry.id);
  renderCells(row, entry);
  return row;
}

// Every row is in the list. A list of up to ALWAYS_SHOWN rows displays them all, as any
// list does (a thousand rows lay out in a fraction of a second). In a longer one only
// the rows within one list height of the visible part are displayed; the others are hidden
// (the hidden attribute: their cells are neither styled nor laid out) and the first and
// last rows shown carry the hidden rows' height as margins, so the scroll bar, scroll
// positions and what is seen are as if every row were laid out, while a dropped photo
// library lays out three screens of rows instead of all of them. All rows are as high as
// the first one shown. (content-visibility: auto still styles every cell and tracks every
// row: seconds in WebKit for ten thousand rows.)
const ALWAYS_SHOWN = 1000;
let rows = [];
// Rows by entry id, so an event updates its row without searching the document.
let rowsById = new Map();
let shownFrom = 0;
let shownTo = 0;
let rowHeight = 0;

// Gives rows [from, to) their hidden state and margins for the rows shown now.
function placeRows(from, to) {
  for (let i = from; i < to; i++) {
    const row = rows[i];
    const shown = i >= shownFrom && i < shownTo;
    row.hidden = !shown;
    let margins = '';
    if (shown && i === shownFrom && shownFrom > 0) {
      margins += 'margin-top: ' + shownFrom * rowHeight + 'px;';
    }
    if (shown && i === shownTo - 1 && shownTo < rows.length) {
      margins += 'margin-bottom: ' + (rows.length - shownTo) * rowHeight + 'px;';
    }
    if (margins) {
      row.style.cssText = margins;
    } else {
      row.removeAttribute('style');
    }
  }
}

function showRows(from, to) {
  const oldFrom = shownFrom;
  const oldTo = shownTo;
  shownFrom = from;
  shownTo = to;
  placeRows(oldFrom, oldTo);
  placeRows(from, to);
}

// Shows the rows around the list scrolled to `scrollTop` and scrolls it there. The row
// height is measured each time, so a change of zoom or font keeps the rows in place.
function showRowsNear(scrollTop) {
  if (rows.length <= ALWAYS_SHOWN) {
    if (shownTo !== rows.length) showRows(0, rows.length);
    return;
  }
  if (shownFrom === shownTo) showRows(0, 1);
  const height = rows[shownFrom].getBoundingClientRect().height;
  if (height === 0) {
    // The list is not laid out (not shown): every row is displayed until it is.
    showRows(0, rows.length);
    return;
  }
  const screen = Math.ceil(fileList.clientHeight / height) + 1;
  const first = Math.min(Math.floor(scrollTop / height), rows.length - 1);
  const from = Math.max(0, first - screen);
  const to = Math.min(rows.length, first + 2 * screen);
  if (from !== shownFrom || to !== shownTo || height !== rowHeight) {
    rowHeight = height;
    showRows(from, to);
  }
  if (fileList.scrollTop !== scrollTop) fileList.scrollTop = scrollTop;
}

// The selected entry's id, kept across renders; null when none is.
let selectedId = null;

function selectedIndex() {
  const row = rowsById.get(selectedId);
  return row ? rows.indexOf(row) : -1;
}

// Shows the selected entry's detail line, or hides it when no row is selected.
function renderDetail() {
  const entry = selectedId !== null ? page.entriesById.get(selectedId) : null;
  if (!entry || !rowsById.has(selectedId)) {
    setShown(rowDetail, false);
    return;
  }
  const lines = [entry.filename + ' \u2014 ' + statusText(entry.status)];
  const outcome = outcomeText(entry);
  if (outcome) lines.push(outcome);
  rowDetailText.textContent = lines.join('\n');
  setShown(revealBtn, entry.status === 'done' && !!entry.outputPath);
  setShown(rowDetail, true);
}

function select(id) {
  const old = rowsById.get(selectedId);
  if (old) old.removeAttribute('aria-selected');
  selectedId = id;
  const row = rowsById.get(id);
  if (row) row.setAttribute('aria-selected', 'true');
  renderDetail();
}

// Selects the row at `index` (clamped) and scrolls the list so that it shows.
function selectIndex(index) {
  if (rows.length === 0) return;
  const i = Math.max(0, Math.min(rows.length - 1, index));
  select(rows[i].getAttribute('data-id'));
  const height = rowHeight || rows[shownFrom].getBoundingClientRect().height;
  const top = i * height;
  if (top < fileList.scrollTop) {
    fileList.scrollTop = top;
  } else if (top + height > fileList.scrollTop + fileList.clientHeight) {
    fileList.scrollTop = top + height - fileList.clientHeight;
  }
  showRowsNear(fileList.scrollTop);
}

function onListKey(event) {
  const keys = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 };
  if (event.key in keys) {
    const at = selectedIndex();
    selectIndex(at < 0 ? 0 : at + keys[event.key]);
  } else if (event.key === 'Home') {
    selectIndex(0);
  } else if (event.key === 'End') {
    selectIndex(rows.length - 1);
  } else if (event.key === 'Enter' || event.key === ' ') {
    const at = selectedIndex();
    if (at < 0) {
      selectIndex(0);
    } else if (rowDetail.style.display === 'none') {
      renderDetail();
    } else {
      setShown(rowDetail, false);
    }
  } else if (event.key === 'Escape') {
    select(null);
  } else {
    return;
  }
  event.preventDefault();
}

// The order rows are shown in: the list's own order, or sorted by one column. Entries
// without a value for the column (no output yet) come last either way.
const STATUS_ORDER = ['error', 'cancelled', 'pending', 'processing', 'done'];
const SORT_VALUES = {
  name: (e) => e.filename,
  format: (e) => e.format,
  size: (e) => e.size,
  status: (e) => STATUS_ORDER.indexOf(e.status),
  output: (e) => e.outputSize,
  saved: (e) => e.savingsPercent,
};
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
let sortKey = null;
let sortDirection = 1;

function shownOrder() {
  if (sortKey === null) return page.files;
  const value = SORT_VALUES[sortKey];
  return page.files.slice().sort((a, b) => {
    const [x, y] = [value(a), value(b)];
    if (x == null || y == null) return (x == null) - (y == null);
    const order = typeof x === 'string' ? collator.compare(x, y) : x - y;
    return order * sortDirection;
  });
}

// A column head's click: ascending, then descending, then the list's own order again.
function onColumnClick(event) {
  const head = event.target.closest('.column-head');
  if (!head) return;
  const key = head.getAttribute('data-sort');
  if (key !== sortKey) {
    sortKey = key;
    sortDirection = 1;
  } else if (sortDirection === 1) {
    sortDirection = -1;
  } else {
    sortKey = null;
  }
  for (const other of fileColumns.children) {
    const active = other.getAttribute('data-sort') === sortKey;
    if (active) other.setAttribute('aria-sort', sortDirection === 1 ? 'ascending' : 'descending');
    else other.removeAttribute('aria-sort');
  }
  renderFileList();
}

function reveal() {
  const entry = page.entriesById.get(selectedId);
  if (!entry || !entry.outputPath) return;
  call('open_in_folder', { path: entry.outputPath }).catch((err) => {
    console.error('Show in folder failed:', err);
    setNotice(errorText(err));
  });
}

export function renderFileList() {
  const files = shownOrder();
  const scrollTop = fileList.scrollTop;
  rowsById = new Map();
  rows = [];
  shownFrom = 0;
  shownTo = 0;
  if (files.length === 0) {
    fileList.replaceChildren(emptyState);
    fileCount.textContent = '0 files';
    select(null);
    return;
  }
  fileCount.textContent = files.length + (files.length === 1 ? ' file' : ' files');
  const fragment = document.createDocumentFragment();
  for (const entry of files) {
    const row = buildRow(entry);
    rowsById.set(entry.id, row);
    rows.push(row);
    fragment.appendChild(row);
  }
  fileList.replaceChildren(fragment);
  showRowsNear(scrollTop);
  select(rowsById.has(selectedId) ? selectedId : null);
}

export function updateFileRow(entry) {
  const row = rowsById.get(entry.id);
  if (!row) return;
  renderCells(row, entry);
  if (entry.id === selectedId && rowDetail.style.display !== 'none') renderDetail();
}

export function initListView() {
  fileColumns.addEventListener('click', onColumnClick);
  revealBtn.addEventListener('click', reveal);
  fileList.addEventListener('click', (event) => {
    const row = event.target.closest('.file-row');
    if (row) select(row.getAttribute('data-id'));
  });
  fileList.addEventListener('keydown', onListKey);
  fileList.addEventListener('scroll', () => {
    if (rows.length > 0) showRowsNear(fileList.scrollTop);
  });
  new ResizeObserver(() => {
    if (rows.length > 0) showRowsNear(fileList.scrollTop);
  }).observe(fileList, { box: 'border-box' });
}
