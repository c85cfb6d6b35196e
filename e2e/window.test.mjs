// The real program's window under Xvfb, started as a user starts it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import {
  startXvfb, startProgram, findWindow, windowGeometry, screenshot, xdotool, waitFor, tempFolder, root, testEnv,
} from './harness.mjs';

const SHOTS = path.join(root, 'build', 'page-screenshots');

const title = 'Orveth - Image Optimizer';
let xvfb;
let program;
let window;

before(async () => {
  xvfb = await startXvfb();
  program = startProgram(xvfb.display);
  window = await findWindow(xvfb.display, title);
});

after(async () => {
  await program?.stop();
  await xvfb?.stop();
});

test('the window opens at 1100 by 750 with its title', async () => {
  const size = await waitFor('the window at its default size', async () => {
    const g = await windowGeometry(xvfb.display, window);
    return g.width === 1100 && g.height === 750 ? g : null;
  });
  assert.deepEqual([size.width, size.height], [1100, 750]);
  assert.equal(await xdotool(xvfb.display, 'getwindowname', window), title);
});

test('the window cannot be made smaller than 900 by 600', async () => {
  await xdotool(xvfb.display, 'windowsize', window, '1000', '700');
  await waitFor('the window at 1000 by 700', async () => {
    const g = await windowGeometry(xvfb.display, window);
    return g.width === 1000 && g.height === 700;
  });
  await xdotool(xvfb.display, 'windowsize', window, '500', '400');
  // Without a window manager the X server takes the smaller size first, and GTK then
  // puts its window back to its minimum: wait for that answer, not the passing size.
  const clamped = await waitFor('the window held at its minimum', async () => {
    const g = await windowGeometry(xvfb.display, window);
    return g.width !== 1000 && g.height !== 700 && !(g.width === 500 && g.height === 400) ? g : null;
  });
  assert.deepEqual([clamped.width, clamped.height], [900, 600]);
  await xdotool(xvfb.display, 'windowsize', window, '1100', '750');
});

test('the window shows the page, not a blank view', async () => {
  // Kept for a person to look at, beside the page tests' screenshots.
  await mkdir(SHOTS, { recursive: true });
  const file = path.join(SHOTS, 'window.png');
  // The page paints after it loads: wait until the picture holds the page's many colours.
  const colours = await waitFor('the page painted', async () => {
    const n = await screenshot(xvfb.display, window, file);
    return n > 50 ? n : null;
  });
  assert.ok(colours > 50, `${colours} colours in ${file}`);
  console.log(`screenshot: ${file} (${colours} colours)`);
});

// The ids of every process below `root` whose name starts with `prefix`.
async function descendants(root, prefix) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const [name, rest] = [stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), stat.slice(stat.lastIndexOf(')') + 2)];
      parents.set(Number(entry), { ppid: Number(rest.split(' ')[1]), name });
    } catch {
      // the process ended meanwhile
    }
  }
  const below = (pid) => pid === root || (parents.has(pid) && pid !== 1 && below(parents.get(pid).ppid));
  return [...parents].filter(([pid, p]) => pid !== root && p.name.startsWith(prefix) && below(pid)).map(([pid]) => pid);
}

test('a crashed web process is reported and the page comes back', async (t) => {
  const [web] = await descendants(program.child.pid, 'WebKitWebProces');
  assert.ok(web, 'the web process runs below the program');
  process.kill(web, 'SIGKILL');
  await waitFor('the report on standard error', async () => program.stderr().includes('web process crashed'));
  const file = path.join(tempFolder(t, 'orveth-window-'), 'reloaded.png');
  await waitFor('the page painted again', async () => (await screenshot(xvfb.display, window, file)) > 50);
  const [again] = await descendants(program.child.pid, 'WebKitWebProces');
  assert.ok(again && again !== web, 'a new web process serves the page');
});

test('a normal start without an accessibility bus says nothing on standard error', async (t) => {
  // A machine with no session bus at all: no address, and no socket where one is looked for.
  const env = { ...testEnv(xvfb.display), XDG_RUNTIME_DIR: tempFolder(t, 'orveth-run-') };
  for (const name of ['NO_AT_BRIDGE', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS']) delete env[name];
  const quiet = startProgram(xvfb.display, [], env);
  try {
    // The test build reports the loaded page; nothing else may be there.
    await waitFor('the page to load', async () => quiet.stderr().includes('orveth: page loaded\n'));
    assert.equal(quiet.stderr(), 'orveth: page loaded\n');
  } finally {
    await quiet.stop();
  }
});

test('without a display the program stops at once with a message', async () => {
  const lost = startProgram(':4095');
  const { code, signal, stderr } = await lost.exited;
  assert.equal(signal, 'SIGABRT', `exit code ${code}`);
  assert.match(stderr, /orveth: fatal: the window system cannot be reached/);
});
