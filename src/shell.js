// The bridge to the desktop shell: its command facility, event subscriptions, the
// window's drag-and-drop stream, the file dialog and process restart, taken once from
// the script object the shell gives the page. Outside the shell (no object) commands
// fail and nothing is subscribed.

const shell = window.__SHELL__ || null;
const invoke = shell && typeof shell.invoke === 'function' ? shell.invoke.bind(shell) : null;
const listen = shell && typeof shell.listen === 'function' ? shell.listen.bind(shell) : null;

// The back end's text for a file skipped or stopped by a cancel.
const CANCELLED = 'Cancelled';

export const hasCommands = invoke !== null;

// Calls a back-end command; always a promise, rejected when there is no shell.
export function call(cmd, args) {
  if (!invoke) {
    return Promise.reject('Command facility not available');
  }
  try {
    return Promise.resolve(invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Subscribes `handler` to a back-end event; a failure is written to the console.
export function subscribe(name, handler) {
  if (!listen) return;
  Promise.resolve()
    .then(() => listen(name, handler))
    .catch((err) => console.error('Listening to ' + name + ' failed:', err));
}

// Follows the window's drag-and-drop events ({type: "over" | "leave" | "drop", paths}).
export function onWindowDragDrop(handler) {
  if (!shell || !shell.window || typeof shell.window.onDragDrop !== 'function') return;
  Promise.resolve()
    .then(() => shell.window.onDragDrop(handler))
    .catch((err) => console.error('Drag-and-drop unavailable:', err));
}

export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

export function isCancelled(error) {
  return error === CANCELLED;
}

export function openFileDialog(options) {
  if (shell && shell.dialog && typeof shell.dialog.open === 'function') {
    return shell.dialog.open(options);
  }
  if (invoke) {
    return invoke('plugin:dialog|open', { options: options });
  }
  return Promise.reject(new Error('Dialog API not available'));
}

// Asks the shell to restart the program; a refusal is ignored.
export function restartApp() {
  Promise.resolve()
    .then(() => shell.process.restart())
    .catch(() => {});
}

// Hands an address (a mailto: link) to the system's opener.
export function openExternal(address) {
  return call('plugin:shell|open', { path: address });
}
