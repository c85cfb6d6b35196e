// The page transport of the real program, driven through WebDriver: commands,
// the permission set, events, the content security policy and the navigation lock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { createHash } from 'node:crypto';
import { mkdtemp, writeFile, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openApp, findWindow, xdotool, root, waitFor } from './harness.mjs';

// A 1×1 RGBA PNG.
const onePixelPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

let app;
let folder;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'orveth-shell-'));
  await writeFile(path.join(folder, 'pixel.png'), onePixelPng);
  app = await openApp();
});

after(async () => {
  await app?.close();
  await rm(folder, { recursive: true, force: true });
});

test('add_paths called from the page answers with the entries as JSON', async () => {
  const { ok, err } = await app.invoke('add_paths', { paths: [folder] });
  assert.equal(err, undefined);
  assert.equal(ok.length, 1);
  const [entry] = ok;
  assert.deepEqual(Object.keys(entry), ['id', 'path', 'filename', 'format', 'width', 'height', 'size']);
  assert.match(entry.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(entry.path, path.join(folder, 'pixel.png'));
  assert.deepEqual([entry.filename, entry.format, entry.width, entry.height, entry.size],
    ['pixel.png', 'png', 1, 1, onePixelPng.length]);
});

test('argument errors and unknown commands reject with the error text itself', async () => {
  assert.deepEqual(await app.invoke('add_paths', {}), {
    err: 'invalid args `paths` for command `add_paths`: command add_paths missing required key paths',
  });
  assert.deepEqual(await app.invoke('Add_paths', {}), { err: 'Command Add_paths not found' });
});

test('events reach the page listeners with their payloads', async () => {
  const received = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const seen = [];
    window.__SHELL__.listen('batch_started', (payload) => seen.push(['batch_started', payload]));
    window.__SHELL__.listen('batch_done', (payload) => {
      seen.push(['batch_done', payload]);
      done(seen);
    });
    window.__SHELL__.invoke('optimize_batch', { request: {
      files: [], output_dir: '', overwrite: false,
      options: { format: 'keep', quality: 80, resize_mode: 'none', png_opt_level: 'fast',
                 strip_metadata: true } } });`);
  assert.deepEqual(received, [
    ['batch_started', { total: 0 }],
    ['batch_done', { result: { results: [], total_original: 0, total_output: 0, total_savings_percent: 0 } }],
  ]);
});

test('plugin:dialog|open passes the permission check and opens the native file dialog', async () => {
  await app.driver.executeScript(`
    window.__picked = window.__SHELL__.invoke('plugin:dialog|open', { options: {
      multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] } })
      .then((ok) => ({ ok }), (err) => ({ err }));`);
  const dialog = await findWindow(app.display, 'Open File');
  // Dismiss the chooser as a user would; a dismissed picker answers null. Escape
  // is sent again until the answer arrives, as the chooser may not have taken
  // focus when the first one comes.
  await app.driver.executeScript(
    'window.__picked.then((answer) => { window.__pickedAnswer = answer; });');
  const picked = await waitFor('the dismissed chooser to answer', async () => {
    await xdotool(app.display, 'windowfocus', '--sync', dialog).catch(() => {});
    await xdotool(app.display, 'key', 'Escape').catch(() => {});
    return app.driver.executeScript('return window.__pickedAnswer ?? null;');
  }, 30000, 500);
  assert.deepEqual(picked, { ok: null });
});

test('shell commands outside the permission set are refused and change nothing', async () => {
  for (const [cmd, args] of [
    ['plugin:window|close', {}],
    ['plugin:window|set_position', { value: { x: 0, y: 0 } }],
    ['plugin:window|set_size', { value: { width: 10, height: 10 } }],
    ['plugin:window|set_title', { value: 'x' }],
  ]) {
    const { ok, err } = await app.invoke(cmd, args);
    assert.equal(ok, undefined, cmd);
    assert.match(err, /^window\.\w+ not allowed on window main$/, cmd);
  }
  await findWindow(app.display, 'Orveth - Image Optimizer');
  const { err } = await app.invoke('plugin:window|inner_size', {});
  assert.equal(err, 'window.inner_size is not supported by Orveth');
});

test('the policy blocks fetches and images from any other origin', async () => {
  let requests = 0;
  const server = createServer((request, response) => {
    requests++;
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
    response.end(onePixelPng);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const url = `http://127.0.0.1:${server.address().port}/x.png`;
  try {
    const outcome = await app.driver.executeAsyncScript(`
      const [url, done] = [arguments[0], arguments[arguments.length - 1]];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const image = new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('blocked');
        img.src = url;
      });
      Promise.all([
        fetch(url).then(() => 'fetched', (e) => 'blocked: ' + e.name),
        image,
        fetch('/styles.css').then((r) => r.status),
      ]).then(([cross, img, own]) => setTimeout(() => done({ cross, img, own, violations }), 100));`, url);
    assert.equal(outcome.cross, 'blocked: TypeError');
    assert.equal(outcome.img, 'blocked');
    assert.equal(outcome.own, 200);
    assert.ok(outcome.violations.includes('connect-src'), outcome.violations.join());
    assert.ok(outcome.violations.includes('img-src'), outcome.violations.join());
    assert.equal(requests, 0, 'nothing reached the other origin');
  } finally {
    server.close();
  }
});

test('the served app.js has the hash the document policy names', async () => {
  const served = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    Promise.all([fetch('/index.html'), fetch('/app.js')]).then(async ([doc, script]) => {
      const bytes = await script.arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      done({
        policy: doc.headers.get('content-security-policy'),
        nosniff: script.headers.get('x-content-type-options'),
        type: script.headers.get('content-type'),
        hash: btoa(String.fromCharCode(...digest)),
      });
    });`);
  const onDisk = createHash('sha256').update(await readFile(path.join(root, 'src', 'app.js'))).digest('base64');
  assert.equal(served.hash, onDisk);
  assert.match(served.policy, new RegExp(`script-src 'self' 'unsafe-inline' 'sha256-${onDisk.replace(/[+/]/g, '\\$&')}'`));
  assert.match(served.policy, /^default-src 'self'; style-src 'self' 'unsafe-inline'; script-src /);
  assert.match(served.policy, /connect-src 'self' https:\/\/releases\.orveth\.app$/);
  assert.equal(served.nosniff, 'nosniff');
  assert.equal(served.type, 'text/javascript; charset=utf-8');
});

test('the policy runs the page\'s own modules only: no inline script, eval or foreign module', async () => {
  const outcome = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    window.__inlineRan = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(inline);
    const attempt = (f) => { try { return f(); } catch (e) { return 'blocked: ' + e.name; } };
    const evaluated = attempt(() => eval('1 + 1'));
    const constructed = attempt(() => new Function('return 2')());
    Promise.all([
      import('data:text/javascript,export const x = 1;').then(() => 'imported', (e) => 'blocked: ' + e.name),
      import('./format.js').then((m) => m.formatBytes(2048)),
    ]).then(([foreign, own]) => setTimeout(() =>
      done({ inline: window.__inlineRan, evaluated, constructed, foreign, own, violations }), 100));`);
  assert.equal(outcome.inline, false);
  assert.equal(outcome.evaluated, 'blocked: EvalError');
  assert.equal(outcome.constructed, 'blocked: EvalError');
  assert.match(outcome.foreign, /^blocked: /);
  assert.equal(outcome.own, '2.0 KB');
  assert.ok(outcome.violations.filter((v) => v.startsWith('script-src')).length >= 3, outcome.violations.join());
});

test('the window never leaves the page for another origin', async () => {
  await app.driver.executeScript(`window.location.href = 'https://example.org/';`);
  await app.driver.executeScript(`window.open('https://example.org/', '_blank');`);
  // A same-origin navigation afterwards proves the earlier ones were refused, not pending.
  await app.driver.executeScript(`window.location.hash = '#still-here';`);
  const where = await waitFor('the hash change', async () => {
    const href = await app.driver.executeScript('return window.location.href;');
    return href.endsWith('#still-here') ? href : null;
  });
  assert.equal(where, 'orveth://localhost/index.html#still-here');
  assert.equal((await app.driver.getAllWindowHandles()).length, 1);
});

test('a message nested too deep is answered with an error and the window lives on', async () => {
  const deep = '['.repeat(20000) + ']'.repeat(20000);
  const answers = await app.driver.executeAsyncScript(`
    const [deep, done] = [arguments[0], arguments[arguments.length - 1]];
    const post = (text) => window.webkit.messageHandlers.orveth.postMessage(text)
      .then((reply) => JSON.parse(reply), (error) => ({ thrown: String(error) }));
    Promise.all([
      post('{"kind":"invoke","cmd":"plugin:updater|check","args":{"x":' + deep + '}}'),
      post('{"kind":"invoke","cmd":"plugin:dialog|open","args":{"options":{"filters":' + deep + '}}}'),
      window.__SHELL__.invoke('plugin:dialog|open', { options: JSON.parse('['.repeat(100) + ']'.repeat(100)) })
        .then((ok) => ({ ok }), (err) => ({ err })),
    ]).then(done);`, deep);
  for (const answer of answers) {
    assert.equal(answer.ok, undefined, JSON.stringify(answer));
    assert.match(answer.err, /^malformed message from the page: .*nesting deeper than 64 levels$/);
  }
  // Still serving.
  assert.deepEqual(await app.invoke('add_paths', { paths: [] }), { ok: [] });
});

test('dialog texts past their bounds and wrongly typed options are refused before any dialog opens', async () => {
  const long = 'x'.repeat(5_000_000);
  assert.deepEqual(await app.invoke('plugin:dialog|message', { message: long }), {
    err: 'invalid args `message` for command `message`: invalid length 5000000, expected a string of at most 16384 bytes',
  });
  assert.deepEqual(await app.invoke('plugin:dialog|ask', { message: 'Go?', title: 'x'.repeat(1025) }), {
    err: 'invalid args `title` for command `ask`: invalid length 1025, expected a string of at most 1024 bytes',
  });
  assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { multiple: 'yes' } }), {
    err: 'invalid args `options` for command `open`: invalid type: string "yes", expected a boolean',
  });
  // The window still answers at once.
  assert.deepEqual(await app.invoke('add_paths', { paths: [] }), { ok: [] });
});
