// The theme switch and its persistence, the contrast of text on every background in
// both themes measured from computed styles, and screenshots of both themes and of a
// narrow window for a person to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, tempDir, makeImages } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, inPage, text, addPaths } from './page_support.mjs';
import { findWindow } from './harness.mjs';
import { execFileSync } from 'node:child_process';

const SHOTS = path.join(ROOT, 'build', 'page-screenshots');

let page;
let dir;

before(async () => {
  dir = tempDir('orveth-theme-');
  page = await openPage();
});

after(async () => {
  await page.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

function themeState(d) {
  return run(d, () => [document.documentElement.getAttribute('data-theme'),
    document.getElementById('themeToggle').checked, document.getElementById('themeLabel').textContent,
    localStorage.getItem('orveth-theme')]);
}

async function reload(d) {
  await page.reload();
  await waitFor('the reloaded page', async () => (await run(d, () => document.readyState)) === 'complete');
}

test('the switch sets the theme, and the choice survives a reload', async () => {
  const d = page.driver;
  await run(d, () => localStorage.removeItem('orveth-theme'));
  await reload(d);
  // With nothing stored the system preference decides; this display prefers light.
  const dark = await run(d, () => matchMedia('(prefers-color-scheme: dark)').matches);
  assert.deepStrictEqual(await themeState(d), dark ? ['dark', true, 'Dark', null] : [null, false, 'Light', null]);

  if (dark) await d.findElement(By.css('.theme-toggle')).click();
  await d.findElement(By.css('.theme-toggle')).click();
  await waitFor('the dark theme', async () => (await themeState(d))[0] === 'dark');
  assert.deepStrictEqual(await themeState(d), ['dark', true, 'Dark', 'dark']);
  assert.strictEqual(await run(d, () => getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim()), '#0f1117');
  await reload(d);
  assert.deepStrictEqual(await themeState(d), ['dark', true, 'Dark', 'dark']);

  await d.findElement(By.css('.theme-toggle')).click();
  await waitFor('the light theme', async () => (await themeState(d))[0] === null);
  assert.deepStrictEqual(await themeState(d), [null, false, 'Light', 'light']);
  await reload(d);
  assert.deepStrictEqual(await themeState(d), [null, false, 'Light', 'light']);

  // A stored value other than "dark" or "light" reads as light.
  await run(d, () => localStorage.setItem('orveth-theme', 'sepia'));
  await reload(d);
  assert.deepStrictEqual((await themeState(d)).slice(0, 3), [null, false, 'Light']);
});

// Ratio of WCAG relative luminances of two computed colours (rgb()/rgba() text).
function measureContrast(d) {
  return run(d, () => {
    const parse = (c) => c.match(/[\d.]+/g).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => {
      const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
      return (x + 0.05) / (y + 0.05);
    };
    const probe = document.createElement('span');
    document.body.appendChild(probe);
    const colour = (token, prop) => {
      probe.style[prop] = `var(${token})`;
      const v = getComputedStyle(probe)[prop];
      probe.style[prop] = '';
      return parse(v);
    };
    const out = [];
    for (const fg of ['--text-primary', '--text-secondary', '--text-muted']) {
      for (const bg of ['--bg-primary', '--bg-secondary', '--bg-tertiary', '--bg-hover']) {
        out.push({ pair: `${fg} on ${bg}`, ratio: ratio(colour(fg, 'color'), colour(bg, 'backgroundColor')) });
      }
    }
    probe.remove();
    for (const id of ['optimizeBtn', 'cancelBtn', 'updateInstallBtn', 'clearBtn']) {
      const el = document.getElementById(id);
      const style = getComputedStyle(el);
      // A transparent button shows the background of what holds it.
      let holder = el;
      let bg = style.backgroundColor;
      while (parse(bg).length === 4 && parse(bg)[3] === 0) {
        holder = holder.parentElement;
        bg = getComputedStyle(holder).backgroundColor;
      }
      out.push({ pair: `text of #${id} on its background`, ratio: ratio(parse(style.color), parse(bg)) });
    }
    return out;
  });
}

test('text and button text reach 4.5:1 on every background in both themes', async () => {
  const d = page.driver;
  for (const theme of ['light', 'dark']) {
    await run(d, (t) => localStorage.setItem('orveth-theme', t), theme);
    await reload(d);
    // Let the theme's colour transitions settle before reading computed colours.
    await waitFor('transitions to end', () => run(d, () => document.getAnimations().length === 0));
    for (const m of await measureContrast(d)) {
      assert.ok(m.ratio >= 4.5, `${theme}: ${m.pair} is ${m.ratio.toFixed(2)}:1`);
    }
  }
});

async function setViewport(d, width, height) {
  for (let i = 0; i < 5; i++) {
    const [w, h] = await run(d, () => [window.innerWidth, window.innerHeight]);
    if (w === width && h === height) return;
    const rect = await d.manage().window().getRect();
    await d.manage().window().setRect({ width: rect.width + width - w, height: rect.height + height - h });
    await waitFor('the resize', async () => {
      const [w2, h2] = await run(d, () => [window.innerWidth, window.innerHeight]);
      return w2 !== w || h2 !== h;
    }, 5000).catch(() => {});
  }
  assert.deepStrictEqual(await run(d, () => [window.innerWidth, window.innerHeight]), [width, height]);
}

// Waits for the transitions to end and two frames to be painted.
async function settle(d) {
  await waitFor('transitions to end', () => run(d, () => document.getAnimations().length === 0));
  await d.executeAsyncScript((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

// A PNG of the program's window as the X server shows it, cut to `width` x `height`
// from the top left.
async function writeShot(name, width, height) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const id = await findWindow(page.app.display, 'Orveth - Image Optimizer');
  execFileSync('import', ['-window', id, '-crop', `${width}x${height}+0+0`, '+repage', path.join(SHOTS, name)],
    { env: page.app.env });
}

async function optimizeList(d, files) {
  await addPaths(d, files);
  await d.findElement(By.id('optimizeBtn')).click();
  await waitFor('the batch', async () => (await text(d, 'summaryText')).startsWith('Done:'));
}

test('screenshots of both themes at 1100x750 and of an 800 px wide page', async () => {
  const d = page.driver;
  const shots = [
    { path: path.join(dir, 'holiday-photo-with-a-rather-long-name-that-will-not-fit-its-column.jpg'), kind: 'photo', width: 400, height: 300 },
    { path: path.join(dir, 'logo.png'), kind: 'flat', width: 200, height: 100 },
    { path: path.join(dir, 'banner.webp'), kind: 'photo', width: 300, height: 100, seed: 3 },
    { path: path.join(dir, 'broken.png'), kind: 'broken' },
  ];
  makeImages(shots);
  const files = shots.map((s) => s.path);
  for (const theme of ['light', 'dark']) {
    await run(d, (t) => localStorage.setItem('orveth-theme', t), theme);
    await reload(d);
    await setViewport(d, 1100, 750);
    await optimizeList(d, files);
    await settle(d);
    assert.strictEqual(await run(d, () => getComputedStyle(document.querySelector('.main-content')).flexDirection), 'row');
    await writeShot(`page-${theme}-1100x750.png`, 1100, 750);
  }

  // The window is never narrower than 900 px, so the narrow layout is shown in a frame
  // 800 px wide laid over the page.
  for (const theme of ['light', 'dark']) {
    await run(d, (t) => localStorage.setItem('orveth-theme', t), theme);
    await reload(d);
    await optimizeList(d, files);
    const state = await inPage(d, 'state.js', (m) => ({ files: m.page.files,
      summary: document.getElementById('summaryText').textContent,
      progress: document.getElementById('progressText').textContent }));
    await run(d, () => {
      const frame = document.createElement('iframe');
      frame.id = 'narrowFrame';
      frame.src = 'index.html';
      frame.width = '800';
      frame.height = '750';
      frame.style.cssText = 'position: fixed; top: 0; left: 0; border: 0; z-index: 10;';
      document.body.appendChild(frame);
    });
    const frame = await d.findElement(By.id('narrowFrame'));
    await d.switchTo().frame(frame);
    await waitFor('the narrow frame', () => run(d, () => document.readyState === 'complete' && innerWidth === 800));
    // The frame shows the finished batch of the page beneath it.
    await inPage(d, 'list_view.js', (m, st) => import('./state.js').then(({ page }) => {
      page.files = st.files;
      page.entriesById = new Map(st.files.map((e) => [e.id, e]));
      m.renderFileList();
      document.getElementById('progressSection').style.display = '';
      document.getElementById('progressBar').style.width = '100%';
      document.getElementById('progressText').textContent = st.progress;
      document.getElementById('summaryText').textContent = st.summary;
    }), state);
    await settle(d);
    assert.strictEqual(await run(d, () => getComputedStyle(document.querySelector('.main-content')).flexDirection), 'column');
    const hidden = await run(d, () => {
      const row = document.querySelector('.file-row');
      return row ? [getComputedStyle(row.children[4]).display, getComputedStyle(row.children[5]).display] : null;
    });
    assert.deepStrictEqual(hidden, ['none', 'none']);
    await d.switchTo().defaultContent();
    await writeShot(`page-${theme}-800x750.png`, 800, 750);
  }
});
