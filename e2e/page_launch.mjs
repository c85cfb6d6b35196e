// Opens the page for a test. Stand-in until the window harness lands: the page files
// served with their policy by a small Node host that answers through orveth-headless,
// shown in WebKitGTK's MiniBrowser under Xvfb.
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
import { ROOT } from './page_fixtures.mjs';

const STANDIN = '/tmp/pagehost';

async function openPage({ update } = {}) {
  const { startHost } = require(path.join(STANDIN, 'host.js'));
  const { startBrowser } = require(path.join(STANDIN, 'session.js'));
  const args = [];
  if (update) {
    args.push('--update-endpoint', update.endpoint, '--update-pubkey', update.pubkeyBase64,
      '--update-ca-file', update.caFile, '--bundle-path', update.bundlePath);
  }
  const host = await startHost({
    srcDir: path.join(ROOT, 'src'),
    headless: path.join(ROOT, 'build/page/bin/orveth-headless'),
    headlessArgs: args,
  });
  const browser = await startBrowser();
  await browser.driver.get(host.url);
  return {
    driver: browser.driver,
    reload: () => browser.driver.navigate().refresh(),
    restartRequested: () => browser.driver.executeScript(() => window.__restartAsked === true),
    async close() {
      await browser.close();
      host.close();
    },
  };
}

export { openPage };
