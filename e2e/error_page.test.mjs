// An address on the page's own origin that the page table does not hold: the
// window shows a 404 document under the same content policy, without the
// shell's script object, and the shell answers none of its messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { openApp, waitFor } from './harness.mjs';

let app;
let server;
let requests = 0;
let origin;

before(async () => {
  server = createServer((request, response) => {
    requests++;
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/javascript' });
    response.end('window.__reached = true;');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  origin = `http://127.0.0.1:${server.address().port}`;
  app = await openApp();
});

after(async () => {
  await app?.close();
  server?.close();
});

async function goTo(address) {
  await app.driver.executeScript('window.location.href = arguments[0];', address);
  await waitFor(`the window to show ${address}`, async () =>
    app.driver.executeScript(
      'return window.location.href === arguments[0] && document.readyState === "complete";', address));
}

test('an unknown address is a 404 document without the shell, under the page policy', async () => {
  const policy = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')));`);
  await goTo('orveth://localhost/no-such-page');
  const outcome = await app.driver.executeAsyncScript(`
    const [origin, done] = [arguments[0], arguments[arguments.length - 1]];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const script = new Promise((resolve) => {
      const element = document.createElement('script');
      element.onload = () => resolve('ran');
      element.onerror = () => resolve('blocked');
      element.src = origin + '/x.js';
      document.head.append(element);
    });
    const post = window.webkit.messageHandlers.orveth.postMessage(
      JSON.stringify({ kind: 'invoke', cmd: 'add_paths', args: { paths: ['/'] } }))
      .then((reply) => JSON.parse(reply), (error) => ({ thrown: String(error) }));
    Promise.all([
      fetch(origin + '/data').then(() => 'fetched', (e) => 'blocked: ' + e.name),
      script,
      fetch(location.href).then((r) => ({ status: r.status, policy: r.headers.get('content-security-policy') })),
      post,
    ]).then(([cross, script, self, answer]) => setTimeout(() => done({
      cross, script, self, answer, violations,
      shell: typeof window.__SHELL__,
      text: document.body.textContent,
      scripts: document.querySelectorAll('script[src^="orveth:"], script:not([src])').length,
    }), 100));`, origin);
  assert.equal(outcome.shell, 'undefined');
  assert.equal(outcome.text.trim(), 'Not found');
  assert.equal(outcome.scripts, 0);
  assert.deepEqual(outcome.self, { status: 404, policy });
  assert.equal(outcome.cross, 'blocked: TypeError');
  assert.equal(outcome.script, 'blocked');
  assert.ok(outcome.violations.includes('connect-src'), outcome.violations.join());
  assert.ok(outcome.violations.some((v) => v.startsWith('script-src')), outcome.violations.join());
  assert.deepEqual(outcome.answer, { err: "messages are answered only for the page's own documents" });
  assert.equal(requests, 0, 'nothing reached the other origin');

  // Back on the page, the shell answers again.
  await goTo('orveth://localhost/index.html');
  assert.equal(await app.driver.executeScript('return typeof window.__SHELL__;'), 'object');
  assert.deepEqual(await app.invoke('add_paths', { paths: [] }), { ok: [] });
});
