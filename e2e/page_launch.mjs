// Opens the page in the real program for a page test, with the test-only update settings
// when the test serves its own release site.
import { openApp } from './harness.mjs';

export async function openPage({ update } = {}) {
  const args = [];
  if (update) {
    args.push('--update-endpoint', update.endpoint, '--update-pubkey', update.pubkeyBase64,
      '--update-ca-file', update.caFile, '--bundle-path', update.bundlePath);
  }
  const app = await openApp({ args });
  const d = app.driver;
  return {
    app,
    driver: d,
    async reload() {
      await d.navigate().refresh();
      await d.wait(() => d.executeScript('return document.readyState === "complete"'), 30000, 'the reloaded page');
    },
    close: () => app.close(),
  };
}
