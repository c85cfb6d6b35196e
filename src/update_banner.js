// The update banner: one check a while after start, the offer, the download's progress,
// the install and the restart, or the failure with the choice to retry.
import { byId, setShown } from './dom.js';
import { call, hasCommands, restartApp } from './shell.js';

// The check waits for the window to settle; the restart lets the user read "installed".
const UPDATE_CHECK_DELAY_MS = 3000;
const RESTART_DELAY_MS = 1500;

const updateBanner = byId('updateBanner');
const updateBannerText = byId('updateBannerText');
const updateProgress = byId('updateProgress');
const updateProgressFill = byId('updateProgressFill');
const updateProgressText = byId('updateProgressText');
const updateActions = byId('updateActions');
const updateInstallBtn = byId('updateInstallBtn');
const updateLaterBtn = byId('updateLaterBtn');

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

export function checkForUpdate() {
  if (!hasCommands) return;
  call('check_for_update', {}).then(
    (version) => {
      if (typeof version === 'string' && version.length > 0) showUpdateOffer(version);
    },
    (err) => console.error('Update check skipped:', err)
  );
}

function installUpdate() {
  if (!hasCommands) return;
  setShown(updateActions, false);
  updateProgress.classList.add('visible');
  updateBannerText.textContent = 'Downloading update...';
  call('download_and_install', {}).then(
    () => {
      updateBannerText.textContent = 'Update installed. Restarting...';
      setUpdateProgress(100);
      setTimeout(restartApp, RESTART_DELAY_MS);
    },
    (err) => {
      console.error('Update failed:', err);
      updateBannerText.textContent = 'Update failed. Please try again later.';
      updateProgress.classList.remove('visible');
      setShown(updateActions, true, 'flex');
    }
  );
}

export function initUpdateBanner() {
  updateInstallBtn.addEventListener('click', installUpdate);
  updateLaterBtn.addEventListener('click', () => updateBanner.classList.remove('visible'));
}

export const updateEvents = {
  update_progress: setUpdateProgress,
};

export function scheduleUpdateCheck() {
  setTimeout(checkForUpdate, UPDATE_CHECK_DELAY_MS);
}
