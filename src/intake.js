// Intake: drops (the window's stream and the page's own drop events) and the file picker
// become add_paths calls; the entries that come back join the list once each, and the
// footer says how many of the files named were not taken.
import { byId, setNotice, setSummary } from './dom.js';
import { page } from './state.js';
import { call, errorText, onWindowDragDrop, openFileDialog } from './shell.js';
import { renderFileList } from './list_view.js';
import { resetOutcome, updateButtons } from './batch.js';

const dropZone = byId('dropZone');
const addFolderBtn = byId('addFolderBtn');

// The extensions add_paths takes (it lists only files named with one of them).
const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'avif'];

// The extension of a path's last component in lower case, or null when it has none
// (no dot, a leading dot only, or a trailing dot).
function extensionOf(path) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

// The given paths that name a file of another kind (a GIF, a text file) and gave no
// entry. A path gave an entry when one lies at or below it; when none does (the entries
// carry resolved paths, so a path through a link matches none) the path is asked about
// alone, so a folder named like a file is never counted. Paths without an extension (most
// often folders) and missing image files are not counted.
async function skippedOf(paths, entries) {
  const candidates = paths.filter((p) => {
    const extension = extensionOf(p);
    if (extension === null || IMAGE_EXTENSIONS.includes(extension)) return false;
    return !entries.some((e) => e.path === p || e.path.startsWith(p + '/'));
  });
  const alone = await Promise.all(
    candidates.map((p) => call('add_paths', { paths: [p] }).then((found) => found.length, () => 0))
  );
  return alone.filter((count) => count === 0).length;
}

function noticeText(skipped) {
  if (skipped === 0) return '';
  return skipped + (skipped === 1 ? ' file' : ' files') + ' skipped: not JPEG, PNG, WebP or AVIF';
}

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
  return call('add_paths', { paths: paths }).then(
    async (entries) => {
      appendEntries(entries);
      setNotice(noticeText(await skippedOf(paths, entries)));
    },
    (err) => {
      console.error('Failed to add paths:', err);
      setSummary('Error adding files: ' + errorText(err));
    }
  );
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
  pick({
    multiple: true,
    filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }],
  });
}

function pickFolders() {
  pick({ directory: true, multiple: true, title: 'Add Folder' });
}

// The pointer's hover look is stale once a dialog has been over the page: the drop zone
// drops it until the pointer next moves over the zone.
function forgetHover() {
  dropZone.classList.add('no-hover');
  const again = () => {
    dropZone.classList.remove('no-hover');
    dropZone.removeEventListener('pointermove', again);
    dropZone.removeEventListener('pointerleave', again);
  };
  dropZone.addEventListener('pointermove', again);
  dropZone.addEventListener('pointerleave', again);
}

// Opens the file dialog with `options` and adds what was chosen.
function pick(options) {
  if (page.isProcessing) return;
  forgetHover();
  openFileDialog(options).then(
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
  addFolderBtn.addEventListener('click', pickFolders);
  // The drop zone is a button to the keyboard: Enter and Space open the picker.
  dropZone.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    pickFiles();
  });
}
