// Intake: drops (the window's stream and the page's own drop events) and the file picker
// become add_paths calls; the entries that come back join the list once each.
import { byId, setSummary } from './dom.js';
import { page } from './state.js';
import { call, errorText, onWindowDragDrop, openFileDialog } from './shell.js';
import { renderFileList } from './list_view.js';
import { resetOutcome, updateButtons } from './batch.js';

const dropZone = byId('dropZone');

// Appends the entries whose path is not listed yet, comparing paths as exact strings
// against the list as it is now (two overlapping intakes each check at arrival).
function appendEntries(entries) {
  const known = new Set(page.files.map((f) => f.path));
  for (const entry of entries) {
    if (known.has(entry.path)) continue;
    resetOutcome(entry);
    page.files.push(entry);
    page.entriesById.set(entry.id, entry);
    known.add(entry.path);
  }
  renderFileList();
  updateButtons();
}

export function addPaths(paths) {
  return call('add_paths', { paths: paths }).then(appendEntries, (err) => {
    console.error('Failed to add paths:', err);
    setSummary('Error adding files: ' + errorText(err));
  });
}

function onDocumentDrag(event, over) {
  event.preventDefault();
  event.stopPropagation();
  dropZone.classList.toggle('drag-over', over);
}

function onDocumentDrop(event) {
  onDocumentDrag(event, false);
  if (page.isProcessing) return;
  const paths = [];
  const dropped = event.dataTransfer ? event.dataTransfer.files : null;
  if (dropped) {
    for (const file of dropped) {
      if (file.path) paths.push(file.path);
    }
  }
  if (paths.length > 0) addPaths(paths);
}

function onWindowDrag(event) {
  if (!event) return;
  if (event.type === 'over') {
    dropZone.classList.add('drag-over');
  } else if (event.type === 'leave') {
    dropZone.classList.remove('drag-over');
  } else if (event.type === 'drop') {
    dropZone.classList.remove('drag-over');
    if (page.isProcessing) return;
    const paths = event.paths || [];
    if (paths.length > 0) addPaths(paths);
  }
}

function pickFiles() {
  if (page.isProcessing) return;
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
}

export function initDocumentDrops() {
  dropZone.addEventListener('dragover', (e) => onDocumentDrag(e, true));
  dropZone.addEventListener('dragleave', (e) => onDocumentDrag(e, false));
  dropZone.addEventListener('drop', onDocumentDrop);
}

export function initWindowDrops() {
  onWindowDragDrop(onWindowDrag);
}

export function initPicker() {
  dropZone.addEventListener('click', pickFiles);
}
