// The light and dark theme: the stored choice, else the system's preference at start.
import { byId } from './dom.js';

const THEME_KEY = 'orveth-theme';
const themeToggle = byId('themeToggle');
const themeLabel = byId('themeLabel');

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

export function initTheme() {
  const stored = readStoredTheme();
  let dark;
  if (stored) {
    dark = stored === 'dark';
  } else {
    dark = !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  }
  applyTheme(dark);
}

export function initThemeSwitch() {
  themeToggle.addEventListener('change', () => {
    const dark = themeToggle.checked;
    applyTheme(dark);
    storeTheme(dark ? 'dark' : 'light');
  });
  initTheme();
}
