// What the page tests read and do through WebDriver: the visible state of the list,
// the footer and the controls. The page's own functions are reached by importing its
// modules in the page (`inPage`), never through globals.
import { By, until } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';

function run(driver, fn, ...args) {
  return driver.executeScript(fn, ...args);
}

// Runs `fn(module, ...args)` in the page with the page's module `name` ("intake.js")
// and resolves what it returns (awaited). The module is the page's own instance.
function inPage(driver, name, fn, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     import('./' + ${JSON.stringify(name)})
       .then((module) => (${fn.toString()})(module, ...args))
       .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
    ...args,
  ).then((answer) => {
    if ('error' in answer) throw new Error(answer.error);
    return answer.value;
  });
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
        statusTitle: c[3].title,
        output: c[4].textContent,
        savings: c[5].textContent,
        savingsClass: c[5].className,
      };
    })
  );
}

// Adds paths through the page's own intake (the same call a drop makes).
function addPaths(driver, paths) {
  return inPage(driver, 'intake.js', (m, p) => m.addPaths(p).then(() => true), paths);
}

// The page's size text for `bytes` (its own rule, checked on its own in the options test).
function sizeText(driver, bytes) {
  return inPage(driver, 'format.js', (m, b) => m.formatBytes(b), bytes);
}

async function clearList(driver) {
  await run(driver, () => document.getElementById('clearBtn').click());
  await waitFor('an empty list', async () => (await text(driver, 'fileCount')) === '0 files');
}

async function choose(driver, selectId, value) {
  // Clicking the option selects it as a user's choice would, without the platform's popup.
  await driver.findElement(By.css(`#${selectId} option[value="${value}"]`)).click();
  await waitFor(`${selectId} to read ${value}`,
    async () => (await driver.findElement(By.id(selectId)).getAttribute('value')) === value);
}

function value(driver, id) {
  return run(driver, (i) => document.getElementById(i).value, id);
}

export { By, until, waitFor, run, inPage, text, shown, rows, addPaths, sizeText, clearList, choose, value };
