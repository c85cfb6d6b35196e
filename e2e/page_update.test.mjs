// The update banner against a loopback HTTPS release site: offered with the version,
// Later, download progress, the failure message with the actions back, and a retry
// that installs and asks for a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { tempDir, startReleaseSite, bundleMarker, bundleMarkerText } from './page_fixtures.mjs';
import { openPage } from './page_launch.mjs';
import { By, waitFor, run, shown } from './page_support.mjs';
import { xdotool } from './harness.mjs';

let page;
let site;
let bundleDir;
let restarted = 0;

before(async () => {
  site = await startReleaseSite();
  bundleDir = tempDir('orveth-bundle-');
  fs.mkdirSync(path.join(bundleDir, 'Orveth'));
  fs.writeFileSync(path.join(bundleDir, 'Orveth', 'orveth'), 'version 1.1.6');
  fs.writeFileSync(path.join(bundleDir, 'Orveth', bundleMarker), bundleMarkerText);
  site.offer('1.2.0', site.foreignSignature());
  page = await openPage({ update: { ...site, bundlePath: path.join(bundleDir, 'Orveth') } });
});

after(async () => {
  if (restarted) process.kill(restarted, 'SIGTERM');
  await page.close();
  site.close();
  fs.rmSync(bundleDir, { recursive: true, force: true });
});

function banner(d) {
  return run(d, () => ({
    visible: updateBanner.classList.contains('visible'),
    text: updateBannerText.textContent,
    version: (updateBannerText.querySelector('strong') || {}).textContent,
    progress: updateProgress.classList.contains('visible'),
    percent: updateProgressText.textContent,
    fill: updateProgressFill.style.width,
    actions: updateActions.style.display,
  }));
}

async function waitOffer(d) {
  await waitFor('the update offer', async () => (await banner(d)).visible);
  const b = await banner(d);
  assert.strictEqual(b.text, 'Update available: v1.2.0');
  assert.strictEqual(b.version, 'v1.2.0');
  assert.ok(await shown(d, 'updateInstallBtn'));
}

test('the offer names the version and Later dismisses it', async () => {
  const d = page.driver;
  await waitOffer(d);
  await d.findElement(By.id('updateLaterBtn')).click();
  await waitFor('the banner to hide', async () => !(await shown(d, 'updateBanner')));
  assert.strictEqual((await banner(d)).visible, false);
});

test('a download shows progress; a bad signature shows the failure and the actions again', async () => {
  const d = page.driver;
  await page.reload();
  await waitOffer(d);
  await d.findElement(By.id('updateInstallBtn')).click();
  const started = await banner(d);
  assert.strictEqual(started.text, 'Downloading update...');
  assert.strictEqual(started.progress, true);
  assert.strictEqual(started.actions, 'none');
  assert.ok(!(await shown(d, 'updateActions')));
  await waitFor('progress part-way through the download', async () => {
    const b = await banner(d);
    return b.progress && b.percent !== '0%' && b.percent !== '100%' && b.fill === b.percent;
  });

  await waitFor('the failure', async () => (await banner(d)).text === 'Update failed. Please try again later.');
  const failed = await banner(d);
  assert.strictEqual(failed.progress, false);
  assert.strictEqual(failed.actions, 'flex');
  assert.ok(await shown(d, 'updateInstallBtn'));
  assert.strictEqual(fs.readFileSync(path.join(bundleDir, 'Orveth', 'orveth'), 'utf8'), 'version 1.1.6');

  // Retry, now with a package signed by the release key.
  site.offer('1.2.0', site.goodSignature());
  // The program's process, as the X server knows it by its window.
  const windowPid = () => xdotool(page.app.display, 'search', '--name', '^Orveth - Image Optimizer$')
    .then((ids) => xdotool(page.app.display, 'getwindowpid', ids.split('\n')[0]))
    .then(Number, () => 0);
  const before = await windowPid();
  assert.ok(before > 0);
  await d.findElement(By.id('updateInstallBtn')).click();
  await waitFor('the installed update', async () => (await banner(d)).text === 'Update installed. Restarting...');
  const installed = await banner(d);
  assert.deepStrictEqual([installed.percent, installed.fill], ['100%', '100%']);
  assert.strictEqual(fs.readFileSync(path.join(bundleDir, 'Orveth', 'orveth'), 'utf8'), 'version 1.2.0');

  // 1.5 s later the program starts again: a new window appears on the display.
  restarted = await waitFor('the restarted program\'s window', async () => {
    const pid = await windowPid();
    return pid > 0 && pid !== before ? pid : 0;
  });
});
