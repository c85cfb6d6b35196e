// Test harness for the real desktop program: a private Xvfb display, Debian's
// WebKitWebDriver, and a selenium-webdriver session on the program's own web
// view. Every wait here waits on a condition (a line, a port, a window), never
// on a fixed sleep.
//
//   const app = await openApp();          // Xvfb + driver + orveth, session ready
//   await app.driver.executeAsyncScript(…);
//   await app.close();
//
// The program is the test build (automation allowed, test-only options); its
// path comes from ORVETH_BIN (a folder) or defaults to build/asan/bin.
import { spawn, execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..');
export const binDir = process.env.ORVETH_BIN ?? path.join(root, 'build', 'asan', 'bin');
export const programPath = path.join(binDir, 'orveth');

// The browser name WebDriver clients must ask for: the program's product name.
const browserName = 'Orveth';

// Environment for GTK programs under test: no dconf, no DMA-BUF renderer (saves
// memory under software rendering), no leak report from GTK's process-lifetime
// allocations when the program is an AddressSanitizer build, and the sanitizer
// reports that belong to WebKit's code left out (ubsan-suppressions.txt).
export function testEnv(display) {
  const ubsan = [process.env.UBSAN_OPTIONS, `suppressions=${path.join(here, 'ubsan-suppressions.txt')}`];
  return {
    ...process.env,
    DISPLAY: display,
    GSETTINGS_BACKEND: 'memory',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    ASAN_OPTIONS: 'detect_leaks=0',
    UBSAN_OPTIONS: ubsan.filter(Boolean).join(':'),
    NO_AT_BRIDGE: '1',
  };
}

// Polls `probe` until it resolves a truthy value and resolves that value. A probe that
// throws counts as not yet (the page may be reloading).
export async function waitFor(what, probe, timeoutMs = 60000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await Promise.resolve().then(probe).catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// A new folder under the system's temporary folder, removed when the test `t` ends.
export function tempFolder(t, prefix) {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Starts Xvfb on the first free display; resolves once it accepts clients. Keys do not
// repeat (-r): xdotool holds each key down for a moment, and on a busy machine a moment
// long enough for the server's key repeat would type the character twice.
export async function startXvfb({ width = 1280, height = 1024 } = {}) {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset', '-r'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  let stderr = '';
  xvfb.stderr.on('data', (chunk) => (stderr += chunk));
  let number = '';
  const ready = new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (chunk) => {
      number += chunk;
      if (number.includes('\n')) resolve(`:${number.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
  });
  const display = await ready;
  return {
    display,
    async stop() {
      if (xvfb.exitCode === null) {
        xvfb.kill('SIGTERM');
        await once(xvfb, 'exit');
      }
    },
  };
}

async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function startDriver(display) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: testEnv(display),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driver.stdout.on('data', (chunk) => (log += chunk));
  driver.stderr.on('data', (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log}`);
    try {
      const response = await fetch(`${url}/status`);
      return response.ok;
    } catch {
      return false;
    }
  });
  return {
    url,
    log: () => log,
    async stop() {
      if (driver.exitCode === null) {
        driver.kill('SIGTERM');
        await once(driver, 'exit');
      }
    },
  };
}

// Starts the program under WebDriver on its own display. `args` go to the
// program (test-only options). Resolves once the page has loaded.
export async function openApp({ args = [] } = {}) {
  const xvfb = await startXvfb();
  let server;
  let driver;
  try {
    server = await startDriver(xvfb.display);
    driver = await new Builder()
      .usingServer(server.url)
      .withCapabilities({
        browserName,
        'webkitgtk:browserOptions': { binary: programPath, args },
      })
      .build();
    await waitFor('the page to load', async () =>
      driver.executeScript('return document.readyState === "complete"'),
    );
  } catch (error) {
    if (driver) await driver.quit().catch(() => {});
    if (server) await server.stop();
    await xvfb.stop();
    if (server) error.message += `\n--- WebKitWebDriver log ---\n${server.log()}`;
    throw error;
  }
  return {
    driver,
    display: xvfb.display,
    env: testEnv(xvfb.display),
    // Calls a command through the page's shell object; resolves {ok} or {err}.
    // The value crosses as JSON text, so key order and numbers stay as the page got them.
    async invoke(cmd, args = {}) {
      const text = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__SHELL__.invoke(arguments[0], arguments[1]).then(
           (ok) => done(JSON.stringify({ ok })), (err) => done(JSON.stringify({ err: String(err) })));`,
        cmd,
        args,
      );
      return JSON.parse(text);
    },
    async close() {
      await driver.quit().catch(() => {});
      await server.stop();
      await xvfb.stop();
    },
  };
}

// Runs xdotool on `display`; resolves its standard output, trimmed.
export async function xdotool(display, ...argv) {
  const { stdout } = await run('xdotool', argv, { env: testEnv(display) });
  return stdout.trim();
}

// The id of the visible window titled `title` on `display`, once there is one.
export function findWindow(display, title) {
  return waitFor(`a window titled "${title}"`, async () => {
    try {
      return (await xdotool(display, 'search', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0];
    } catch {
      return null; // xdotool exits 1 while nothing matches
    }
  });
}

// {x, y, width, height} of a window, as the X server has it.
export async function windowGeometry(display, id) {
  const shell = await xdotool(display, 'getwindowgeometry', '--shell', id);
  const value = (key) => Number(shell.match(new RegExp(`^${key}=(\\d+)$`, 'm'))[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// Asks the window `id` to close as a window manager does for the user's close
// button or Alt+F4 (the close_window helper; tests run without a window manager).
export async function closeWindow(display, id) {
  await run(path.join(binDir, 'close_window'), [id], { env: testEnv(display) });
}

// Saves a PNG of one window (ImageMagick's import) and returns the number of
// distinct colours in it.
export async function screenshot(display, id, file) {
  await run('import', ['-window', id, file], { env: testEnv(display) });
  const { stdout } = await run('identify', ['-format', '%k', file]);
  return Number(stdout.trim());
}

// Starts the program itself (no WebDriver) on `display`; `exited` resolves
// {code, signal, stderr} when it ends. `env` replaces the test environment.
export function startProgram(display, args = [], env = testEnv(display)) {
  const child = spawn(programPath, args, {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal, stderr })),
  );
  return {
    child,
    exited,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// Drags `files` from another program (the drag_source helper, a GTK window offering
// them as a uri-list) onto the window `target` at `point` ({x, y} inside the window;
// its middle when omitted), moving in steps as a hand does, and resolves when the
// drag has ended. `whileOver` is awaited before the button is released (to watch the
// page react to the files over it).
export async function dragFiles(app, files, { target = 'Orveth - Image Optimizer', point, whileOver } = {}) {
  const { display } = app;
  const source = spawn(path.join(binDir, 'drag_source'), files, {
    env: app.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const [line] = await Promise.race([once(source.stdout, 'data'), once(source, 'exit')]);
    if (!String(line).includes('ready')) throw new Error(`drag_source did not start: ${line}`);
    const to = await windowGeometry(display, await findWindow(display, target));
    const from = await windowGeometry(display, await findWindow(display, 'drag source'));
    const [sx, sy] = [from.x + 60, from.y + 60];
    const at = point ?? { x: to.width / 2, y: to.height / 2 };
    const [tx, ty] = [Math.round(to.x + at.x), Math.round(to.y + at.y)];
    await xdotool(display, 'mousemove', '--sync', String(sx), String(sy));
    await xdotool(display, 'mousedown', '1');
    // GTK starts a drag after a few pixels of travel.
    for (let step = 1; step <= 10; step++) {
      const x = Math.round(sx + ((tx - sx) * step) / 10);
      const y = Math.round(sy + ((ty - sy) * step) / 10);
      await xdotool(display, 'mousemove', '--sync', String(x), String(y));
    }
    if (whileOver) await whileOver();
    const ended = once(source, 'exit');
    await xdotool(display, 'mouseup', '1');
    // The source hands the data over after the release and exits when the drag ends.
    await ended;
  } finally {
    if (source.exitCode === null) source.kill();
  }
}
