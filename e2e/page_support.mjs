// What the page tests read and do through WebDriver: the visible state of the list,
// the footer and the controls, and waits on conditions (never fixed sleeps).
import { By, until } from 'selenium-webdriver';

const WAIT_MS = 60000;

// Polls `probe` (an async function of the driver) until it returns a truthy value.
function waitFor(driver, probe, what, timeout = WAIT_MS) {
  return driver.wait(async () => {
    try {
      return await probe(driver);
    } catch (e) {
      return false;
    }
  }, timeout, 'timed out waiting for ' + what);
}

function run(driver, fn, ...args) {
  return driver.executeScript(fn, ...args);
}

async function text(driver, id) {
  return run(driver, (i) => document.getElementById(i).textContent, id);
}

async function shown(driver, id) {
  return driver.findElement(By.id(id)).isDisplayed();
}

// Every row as the user sees it.
function rows(driver) {
  return run(driver, () =>
    Array.from(document.querySelectorAll('#fileList .file-row')).map((row) => {
      const c = row.children;
      return {
        id: row.getAttribute('data-id'),
        name: c[0].textContent,
        title: c[0].title,
        format: c[1].textContent,
        size: c[2].textContent,
        status: c[3].textContent,
        statusClass: c[3].className,
        output: c[4].textContent,
        savings: c[5].textContent,
        savingsClass: c[5].className,
      };
    })
  );
}

// Adds paths through the page's own intake (the same call a drop makes).
function addPaths(driver, paths) {
  return driver.executeAsyncScript(function (p, done) {
    addPaths(p).then(() => done(true), (e) => done(String(e)));
  }, paths);
}

async function clearList(driver) {
  await run(driver, () => document.getElementById('clearBtn').click());
  await waitFor(driver, async (d) => (await text(d, 'fileCount')) === '0 files', 'an empty list');
}

async function choose(driver, selectId, value) {
  // Clicking the option selects it as a user's choice would, without the platform's popup.
  await driver.findElement(By.css(`#${selectId} option[value="${value}"]`)).click();
  await waitFor(driver, async (d) => (await d.findElement(By.id(selectId)).getAttribute('value')) === value,
    `${selectId} to read ${value}`);
}

function value(driver, id) {
  return run(driver, (i) => document.getElementById(i).value, id);
}

// The page's own size text, computed here independently.
function sizeText(bytes) {
  if (bytes === 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let i = 0;
  while (i < units.length - 1 && bytes >= Math.pow(1024, i + 1)) i++;
  return (bytes / Math.pow(1024, i)).toFixed(i === 0 ? 0 : 1) + ' ' + units[i];
}

export { sizeText, By, until, waitFor, run, text, shown, rows, addPaths, clearList, choose, value };
