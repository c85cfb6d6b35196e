// Orveth page script: keeps the list of added images, turns drops and picks into
// add_paths calls, keeps the output options consistent, sends one optimize_batch per run,
// follows the run through the back end's events, and drives the theme and update banner.
'use strict';

// 1. Elements
const $ = (id) => document.getElementById(id);
const themeToggle = $('themeToggle');
const themeLabel = $('themeLabel');
const presetSelect = $('presetSelect');
const updateBanner = $('updateBanner');
const updateBannerText = $('updateBannerText');
const updateProgress = $('updateProgress');
const updateProgressFill = $('updateProgressFill');
const updateProgressText = $('updateProgressText');
const updateActions = $('updateActions');
const updateInstallBtn = $('updateInstallBtn');
const updateLaterBtn = $('updateLaterBtn');
const dropZone = $('dropZone');
const fileCount = $('fileCount');
const clearBtn = $('clearBtn');
const fileList = $('fileList');
const emptyState = $('emptyState');
const formatSelect = $('formatSelect');
const qualityGroup = $('qualityGroup');
const qualityValue = $('qualityValue');
const qualitySlider = $('qualitySlider');
const pngOptGroup = $('pngOptGroup');
const pngOptSelect = $('pngOptSelect');
const resizeSelect = $('resizeSelect');
const resizeDims = $('resizeDims');
const maxWidth = $('maxWidth');
const maxHeight = $('maxHeight');
const stripMetadata = $('stripMetadata');
const overwriteOriginals = $('overwriteOriginals');
const outputHint = $('outputHint');
const optimizeBtn = $('optimizeBtn');
const cancelBtn = $('cancelBtn');
const progressSection = $('progressSection');
const progressBar = $('progressBar');
const progressText = $('progressText');
const summaryText = $('summaryText');

const THEME_KEY = 'orveth-theme';

const PRESETS = {
  web: { format: 'webp', quality: 80, resize: 'fit-within', width: 1920, height: 1920, png: 'medium', strip: true },
  email: { format: 'jpg', quality: 75, resize: 'fit-within', width: 1600, height: 1600, png: 'medium', strip: true },
  archive: { format: 'keep', quality: 95, resize: 'none', width: 1920, height: 1080, png: 'max', strip: false },
};

const STATUS_TEXT = {
  done: 'Done',
  processing: 'Processing...',
  error: 'Error',
  cancelled: 'Cancelled',
};

const CANCELLED = 'Cancelled';

// 2. Theme
function applyTheme(dark) {
  if (dark) {
    document.documentElement.setAttribute('data-theme', 'dark');
  } else {
    document.documentElement.removeAttribute('data-theme');
  }
  themeToggle.checked = dark;
  themeLabel.textContent = dark ? 'Dark' : 'Light';
}

function readStoredTheme() {
  try {
    return window.localStorage.getItem(THEME_KEY);
  } catch (e) {
    return null;
  }
}

function storeTheme(value) {
  try {
    window.localStorage.setItem(THEME_KEY, value);
  } catch (e) {
    console.error('Theme not saved:', e);
  }
}

function initTheme() {
  const stored = readStoredTheme();
  let dark;
  if (stored) {
    dark = stored === 'dark';
  } else {
    dark = !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  }
  applyTheme(dark);
}

themeToggle.addEventListener('change', () => {
  const dark = themeToggle.checked;
  applyTheme(dark);
  storeTheme(dark ? 'dark' : 'light');
});
initTheme();

// 3. Shell facilities
const shell = window.__SHELL__ || null;
const invoke = shell && typeof shell.invoke === 'function' ? shell.invoke.bind(shell) : null;
const listen = shell && typeof shell.listen === 'function' ? shell.listen.bind(shell) : null;

function call(cmd, args) {
  if (!invoke) {
    return Promise.reject('Command facility not available');
  }
  try {
    return Promise.resolve(invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// 4. State
let files = [];
let isProcessing = false;
let completedCount = 0;
let totalCount = 0;
// Rows by entry id, so an event updates its row without searching the document.
let rowsById = new Map();
let entriesById = new Map();

// Text helpers
const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

function formatBytes(bytes) {
  if (bytes === 0) return '0 B';
  // The whole part of log base 1024, found by comparison so exact powers never read one unit low.
  let i = 0;
  while (i < UNITS.length - 1 && bytes >= Math.pow(1024, i + 1)) i++;
  const value = bytes / Math.pow(1024, i);
  return value.toFixed(i === 0 ? 0 : 1) + ' ' + UNITS[i];
}

function savingsClass(s) {
  if (s === null || s === undefined) return 'neutral';
  if (s > 0) return 'positive';
  if (s < 0) return 'negative';
  return 'neutral';
}

function savingsText(s) {
  if (s === null || s === undefined) return '\u2014';
  return (s > 0 ? '-' : '+') + Math.abs(s).toFixed(1) + '%';
}

function statusText(status) {
  return STATUS_TEXT[status] || 'Pending';
}

function statusClass(status) {
  return STATUS_TEXT[status] ? status : status || 'pending';
}

function setShown(el, shown) {
  el.style.display = shown ? '' : 'none';
}

function setSummary(text) {
  summaryText.textContent = text;
}

// List rendering
// Rows are deep clones of one prepared row: a pending entry's row, hidden (see
// showRowsNear). Cloning it and writing only the cells that differ takes about two thirds
// of the time of building each row node by node.
const ROW_TEMPLATE = (() => {
  const row = document.createElement('div');
  row.className = 'file-row';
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

function buildRow(entry) {
  const row = ROW_TEMPLATE.cloneNode(true);
  row.setAttribute('data-id', entry.id);
  const name = row.firstChild;
  name.title = entry.path;
  name.textContent = entry.filename;
  const format = name.nextSibling;
  format.textContent = entry.format;
  const size = format.nextSibling;
  size.textContent = formatBytes(entry.size);
  const status = statusClass(entry.status);
  if (status !== 'pending') {
    const cell = size.nextSibling;
    cell.className = 'file-status ' + status;
    cell.textContent = statusText(entry.status);
  }
  if (entry.outputSize != null) {
    row.lastChild.previousSibling.textContent = formatBytes(entry.outputSize);
  }
  if (entry.savingsPercent != null) {
    const cell = row.lastChild;
    cell.className = 'file-savings ' + savingsClass(entry.savingsPercent);
    cell.textContent = savingsText(entry.savingsPercent);
  }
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

function renderFileList() {
  const scrollTop = fileList.scrollTop;
  rowsById = new Map();
  rows = [];
  shownFrom = 0;
  shownTo = 0;
  if (files.length === 0) {
    fileList.replaceChildren(emptyState);
    fileCount.textContent = '0 files';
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
}

fileList.addEventListener('scroll', () => {
  if (rows.length > 0) showRowsNear(fileList.scrollTop);
});
new ResizeObserver(() => {
  if (rows.length > 0) showRowsNear(fileList.scrollTop);
}).observe(fileList, { box: 'border-box' });

function updateFileRow(entry) {
  const row = rowsById.get(entry.id);
  if (!row) return;
  const cells = row.children;
  const status = cells[3];
  status.className = 'file-status ' + statusClass(entry.status);
  status.textContent = statusText(entry.status);
  if (entry.outputSize != null) {
    cells[4].textContent = formatBytes(entry.outputSize);
  }
  if (entry.savingsPercent != null) {
    cells[5].className = 'file-savings ' + savingsClass(entry.savingsPercent);
    cells[5].textContent = savingsText(entry.savingsPercent);
  }
}

function updateButtons() {
  const idle = files.length === 0 || isProcessing;
  clearBtn.disabled = idle;
  optimizeBtn.disabled = idle;
  setShown(optimizeBtn, !isProcessing);
  setShown(cancelBtn, isProcessing);
}

// Intake
// Appends the entries whose path is not listed yet, comparing paths as exact strings
// against the list as it is now (two overlapping intakes each check at arrival).
function appendEntries(entries) {
  const known = new Set(files.map((f) => f.path));
  for (const entry of entries) {
    if (known.has(entry.path)) continue;
    entry.status = 'pending';
    entry.outputSize = null;
    entry.savingsPercent = null;
    files.push(entry);
    entriesById.set(entry.id, entry);
    known.add(entry.path);
  }
  renderFileList();
  updateButtons();
}

function addPaths(paths) {
  return call('add_paths', { paths: paths }).then(
    appendEntries,
    (err) => {
      console.error('Failed to add paths:', err);
      setSummary('Error adding files: ' + errorText(err));
    }
  );
}

function openFileDialog(options) {
  if (shell && shell.dialog && typeof shell.dialog.open === 'function') {
    return shell.dialog.open(options);
  }
  if (invoke) {
    return invoke('plugin:dialog|open', { options: options });
  }
  return Promise.reject(new Error('Dialog API not available'));
}

// 5. Overwrite checkbox and document drops on the drop zone
overwriteOriginals.addEventListener('change', () => {
  setShown(outputHint, !overwriteOriginals.checked);
});

function onDocumentDrag(event, over) {
  event.preventDefault();
  event.stopPropagation();
  dropZone.classList.toggle('drag-over', over);
}

dropZone.addEventListener('dragover', (e) => onDocumentDrag(e, true));
dropZone.addEventListener('dragleave', (e) => onDocumentDrag(e, false));
dropZone.addEventListener('drop', (e) => {
  onDocumentDrag(e, false);
  if (isProcessing) return;
  const paths = [];
  const dropped = e.dataTransfer ? e.dataTransfer.files : null;
  if (dropped) {
    for (const file of dropped) {
      if (file.path) paths.push(file.path);
    }
  }
  if (paths.length > 0) addPaths(paths);
});

// 6. Window drag-and-drop
function onWindowDragDrop(event) {
  if (!event) return;
  if (event.type === 'over') {
    dropZone.classList.add('drag-over');
  } else if (event.type === 'leave') {
    dropZone.classList.remove('drag-over');
  } else if (event.type === 'drop') {
    dropZone.classList.remove('drag-over');
    if (isProcessing) return;
    const paths = event.paths || [];
    if (paths.length > 0) addPaths(paths);
  }
}

if (shell && shell.window && typeof shell.window.onDragDrop === 'function') {
  Promise.resolve()
    .then(() => shell.window.onDragDrop(onWindowDragDrop))
    .catch((err) => console.error('Drag-and-drop unavailable:', err));
}

// 7. Controls
dropZone.addEventListener('click', () => {
  if (isProcessing) return;
  openFileDialog({
    multiple: true,
    filters: [{ name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'webp', 'avif'] }],
  }).then(
    (chosen) => {
      if (!chosen) return;
      const paths = Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length > 0) addPaths(paths);
    },
    (err) => console.error('File picker error:', err)
  );
});

clearBtn.addEventListener('click', () => {
  if (isProcessing) return;
  files = [];
  entriesById = new Map();
  renderFileList();
  updateButtons();
  setShown(progressSection, false);
  setSummary('Ready');
});

function onFormatChange() {
  const format = formatSelect.value;
  setShown(qualityGroup, format !== 'png');
  setShown(pngOptGroup, format === 'png');
  presetSelect.value = 'custom';
}

function onResizeChange() {
  setShown(resizeDims, resizeSelect.value !== 'none');
  presetSelect.value = 'custom';
}

formatSelect.addEventListener('change', onFormatChange);
qualitySlider.addEventListener('input', () => {
  qualityValue.textContent = qualitySlider.value;
  presetSelect.value = 'custom';
});
resizeSelect.addEventListener('change', onResizeChange);

presetSelect.addEventListener('change', () => {
  const key = presetSelect.value;
  const preset = Object.prototype.hasOwnProperty.call(PRESETS, key) ? PRESETS[key] : null;
  if (!preset) return;
  formatSelect.value = preset.format;
  qualitySlider.value = String(preset.quality);
  qualityValue.textContent = String(preset.quality);
  resizeSelect.value = preset.resize;
  maxWidth.value = String(preset.width);
  maxHeight.value = String(preset.height);
  pngOptSelect.value = preset.png;
  stripMetadata.checked = preset.strip;
  onFormatChange();
  onResizeChange();
  presetSelect.value = key;
});

// A dimension field as sent: its leading integer part, or null.
function dimension(field) {
  const value = parseInt(field.value, 10);
  return Number.isNaN(value) ? null : value;
}

function buildOptions() {
  const resizeMode = resizeSelect.value;
  const resizing = resizeMode !== 'none';
  return {
    format: formatSelect.value,
    quality: parseInt(qualitySlider.value, 10),
    resize_mode: resizeMode,
    max_width: resizing ? dimension(maxWidth) : null,
    max_height: resizing ? dimension(maxHeight) : null,
    png_opt_level: pngOptSelect.value,
    strip_metadata: stripMetadata.checked,
  };
}

function buildRequest() {
  return {
    files: files.map((f) => ({
      id: f.id,
      path: f.path,
      filename: f.filename,
      format: f.format,
      width: f.width,
      height: f.height,
      size: f.size,
    })),
    options: buildOptions(),
    output_dir: '',
    overwrite: overwriteOriginals.checked,
  };
}

function setProgress(done, total) {
  progressBar.style.width = (total === 0 ? 0 : (done / total) * 100) + '%';
  progressText.textContent = done + ' / ' + total;
}

function onBatchDone(result) {
  isProcessing = false;
  updateButtons();
  progressBar.style.width = '100%';
  progressText.textContent = totalCount + ' / ' + totalCount;
  const results = result.results || [];
  let optimized = 0;
  let failed = 0;
  let cancelled = 0;
  for (const item of results) {
    if (item.success) {
      optimized++;
    } else if (item.error === CANCELLED) {
      cancelled++;
      // Skipped files get no event; their result is the only place they are named.
      const entry = entriesById.get(item.id);
      if (entry) entry.status = 'cancelled';
    } else {
      failed++;
    }
  }
  let text = 'Done: ' + optimized + ' optimized';
  if (failed > 0) text += ', ' + failed + ' failed';
  if (cancelled > 0) text += ', ' + cancelled + ' cancelled';
  text +=
    ' | ' +
    formatBytes(result.total_original) +
    ' -> ' +
    formatBytes(result.total_output) +
    ' (' +
    Number(result.total_savings_percent).toFixed(1) +
    '% saved)';
  setSummary(text);
  renderFileList();
}

optimizeBtn.addEventListener('click', () => {
  if (isProcessing || files.length === 0) return;
  isProcessing = true;
  completedCount = 0;
  totalCount = files.length;
  for (const entry of files) {
    entry.status = 'pending';
    entry.outputSize = null;
    entry.savingsPercent = null;
  }
  renderFileList();
  updateButtons();
  setShown(progressSection, true);
  progressBar.style.width = '0%';
  progressText.textContent = '0 / ' + totalCount;
  setSummary('Processing...');
  call('optimize_batch', { request: buildRequest() }).then(onBatchDone, (err) => {
    console.error('Batch failed:', err);
    setSummary('Error: ' + errorText(err));
    isProcessing = false;
    updateButtons();
  });
});

cancelBtn.addEventListener('click', () => {
  call('cancel_batch', {}).then(
    () => setSummary('Cancelling...'),
    (err) => console.error('Cancel failed:', err)
  );
});

// The window does not follow links away from the page; the support address opens in the
// system's mail program instead.
const supportLink = document.querySelector('.about-section a[href^="mailto:"]');
supportLink.addEventListener('click', (event) => {
  event.preventDefault();
  call('plugin:shell|open', { path: supportLink.href }).catch((err) => console.error('Mail link failed:', err));
});

// 8. Back-end events and the update banner
function onFileStarted(payload) {
  const entry = entriesById.get(payload.id);
  if (!entry) return;
  entry.status = 'processing';
  updateFileRow(entry);
}

function onFileDone(payload) {
  const entry = entriesById.get(payload.id);
  if (entry) {
    const result = payload.result;
    if (result.success) {
      entry.status = 'done';
      entry.outputSize = result.output_size;
      entry.savingsPercent = result.savings_percent;
    } else if (result.error === CANCELLED) {
      entry.status = 'cancelled';
    } else {
      entry.status = 'error';
    }
    updateFileRow(entry);
  }
  completedCount++;
  setProgress(completedCount, totalCount);
}

function subscribe(name, handler) {
  Promise.resolve()
    .then(() => listen(name, handler))
    .catch((err) => console.error('Listening to ' + name + ' failed:', err));
}

function showUpdateOffer(version) {
  const bold = document.createElement('strong');
  bold.textContent = 'v' + version;
  updateBannerText.replaceChildren(document.createTextNode('Update available: '), bold);
  updateBanner.classList.add('visible');
}

function setUpdateProgress(percent) {
  updateProgressFill.style.width = percent + '%';
  updateProgressText.textContent = percent + '%';
}

function checkForUpdate() {
  if (!invoke) return;
  call('check_for_update', {}).then(
    (version) => {
      if (typeof version === 'string' && version.length > 0) showUpdateOffer(version);
    },
    (err) => console.error('Update check skipped:', err)
  );
}

function installUpdate() {
  if (!invoke) return;
  updateActions.style.display = 'none';
  updateProgress.classList.add('visible');
  updateBannerText.textContent = 'Downloading update...';
  call('download_and_install', {}).then(
    () => {
      updateBannerText.textContent = 'Update installed. Restarting...';
      setUpdateProgress(100);
      setTimeout(() => {
        Promise.resolve()
          .then(() => shell.process.restart())
          .catch(() => {});
      }, 1500);
    },
    (err) => {
      console.error('Update failed:', err);
      updateBannerText.textContent = 'Update failed. Please try again later.';
      updateProgress.classList.remove('visible');
      updateActions.style.display = 'flex';
    }
  );
}

if (listen) {
  subscribe('file_started', onFileStarted);
  subscribe('file_done', onFileDone);
}
updateInstallBtn.addEventListener('click', installUpdate);
updateLaterBtn.addEventListener('click', () => updateBanner.classList.remove('visible'));
if (listen) {
  subscribe('update_progress', setUpdateProgress);
}

// 9. Update check, once
setTimeout(checkForUpdate, 3000);

// 10. Buttons as the empty list allows
updateButtons();
