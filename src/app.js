// The page's entry: brings the parts to life in order. The theme first (it needs nothing
// from the shell), then intake, the options, a run's controls, the back end's events and
// the update check.
import { initThemeSwitch } from './theme.js';
import { openExternal, subscribe } from './shell.js';
import { initListView } from './list_view.js';
import { initDocumentDrops, initPicker, initWindowDrops } from './intake.js';
import { initOptionControls, initOverwriteHint } from './options.js';
import { batchEvents, initBatchControls, updateButtons } from './batch.js';
import { initUpdateBanner, scheduleUpdateCheck, updateEvents } from './update_banner.js';

initThemeSwitch();
initListView();
initOverwriteHint();
initDocumentDrops();
initWindowDrops();
initPicker();
initOptionControls();
initBatchControls();

for (const [name, handler] of Object.entries(batchEvents)) subscribe(name, handler);
initUpdateBanner();
for (const [name, handler] of Object.entries(updateEvents)) subscribe(name, handler);

// The window does not follow links away from the page; the support address opens in the
// system's mail program instead.
const supportLink = document.querySelector('.about-section a[href^="mailto:"]');
supportLink.addEventListener('click', (event) => {
  event.preventDefault();
  openExternal(supportLink.href).catch((err) => console.error('Mail link failed:', err));
});

scheduleUpdateCheck();
updateButtons();
