// A run: the buttons as the list and the run allow, the optimize_batch request, progress
// from the back end's events, the summary of the result, Cancel and Clear.
import { byId, setNotice, setShown, setSummary } from './dom.js';
import { page } from './state.js';
import { call, errorText, isCancelled } from './shell.js';
import { formatBytes } from './format.js';
import { renderFileList, updateFileRow } from './list_view.js';
import { buildOptions } from './options.js';

const clearBtn = byId('clearBtn');
const optimizeBtn = byId('optimizeBtn');
const cancelBtn = byId('cancelBtn');
const overwriteOriginals = byId('overwriteOriginals');
const progressSection = byId('progressSection');
const progressBar = byId('progressBar');
const progressText = byId('progressText');

// Clears what a run told about the entry.
export function resetOutcome(entry) {
  entry.status = 'pending';
  entry.outputSize = null;
  entry.savingsPercent = null;
  entry.outputPath = null;
  entry.error = null;
  entry.warnings = [];
}

export function updateButtons() {
  const idle = page.files.length === 0 || page.isProcessing;
  if (idle) stopAsking();
  clearBtn.disabled = idle;
  optimizeBtn.disabled = idle;
  setShown(optimizeBtn, !page.isProcessing);
  setShown(cancelBtn, page.isProcessing);
}

// The footer bar and count: `done` of `total` files, or `percent` when given.
function setProgress(done, total, percent = total === 0 ? 0 : (done / total) * 100) {
  progressBar.style.width = percent + '%';
  progressText.textContent = done + ' / ' + total;
}

function buildRequest() {
  return {
    files: page.files.map((f) => ({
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

function onFileStarted(payload) {
  const entry = page.entriesById.get(payload.id);
  if (!entry) return;
  entry.status = 'processing';
  updateFileRow(entry);
}

function onFileDone(payload) {
  const entry = page.entriesById.get(payload.id);
  if (entry) {
    const result = payload.result;
    entry.error = result.error || null;
    entry.warnings = result.warnings || [];
    entry.outputPath = result.output_path || null;
    if (result.success) {
      entry.status = 'done';
      entry.outputSize = result.output_size;
      entry.savingsPercent = result.savings_percent;
    } else if (isCancelled(result.error)) {
      entry.status = 'cancelled';
    } else {
      entry.status = 'error';
    }
    updateFileRow(entry);
  }
  page.completedCount++;
  setProgress(page.completedCount, page.totalCount);
}

export function onBatchDone(result) {
  page.isProcessing = false;
  updateButtons();
  setProgress(page.totalCount, page.totalCount, 100);
  const results = result.results || [];
  let optimized = 0;
  let failed = 0;
  let cancelled = 0;
  for (const item of results) {
    if (item.success) {
      optimized++;
    } else if (isCancelled(item.error)) {
      cancelled++;
      // Skipped files get no event; their result is the only place they are named.
      const entry = page.entriesById.get(item.id);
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

function optimize() {
  if (page.isProcessing || page.files.length === 0) return;
  page.isProcessing = true;
  page.completedCount = 0;
  page.totalCount = page.files.length;
  for (const entry of page.files) resetOutcome(entry);
  renderFileList();
  updateButtons();
  setNotice('');
  setShown(progressSection, true);
  setProgress(0, page.totalCount);
  setSummary('Processing...');
  call('optimize_batch', { request: buildRequest() }).then(onBatchDone, (err) => {
    console.error('Batch failed:', err);
    setSummary('Error: ' + errorText(err));
    page.isProcessing = false;
    updateButtons();
  });
}

function cancel() {
  call('cancel_batch', {}).then(
    () => setSummary('Cancelling...'),
    (err) => console.error('Cancel failed:', err)
  );
}

// Above this many files, Clear All asks first: its first click turns the button into
// the question, a second click clears; a click elsewhere or Escape takes the question back.
const CLEAR_CONFIRM_ABOVE = 100;
let askingToClear = false;

function askToClear(count) {
  askingToClear = true;
  clearBtn.textContent = 'Remove all ' + count + ' files?';
  clearBtn.classList.add('btn-confirm');
}

function stopAsking() {
  if (!askingToClear) return;
  askingToClear = false;
  clearBtn.textContent = 'Clear All';
  clearBtn.classList.remove('btn-confirm');
}

function clear() {
  if (page.isProcessing) return;
  const count = page.files.length;
  if (count > CLEAR_CONFIRM_ABOVE && !askingToClear) {
    askToClear(count);
    return;
  }
  stopAsking();
  page.files = [];
  page.entriesById = new Map();
  renderFileList();
  updateButtons();
  setShown(progressSection, false);
  setNotice('');
  setSummary('Ready');
}

export function initBatchControls() {
  clearBtn.addEventListener('click', clear);
  document.addEventListener('pointerdown', (event) => {
    if (event.target !== clearBtn) stopAsking();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') stopAsking();
  });
  optimizeBtn.addEventListener('click', optimize);
  cancelBtn.addEventListener('click', cancel);
}

// The back end's events of a run.
export const batchEvents = {
  file_started: onFileStarted,
  file_done: onFileDone,
};
