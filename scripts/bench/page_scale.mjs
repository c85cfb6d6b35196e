// Page scale in the real window: the time the page needs to list 10,000 entries (one
// add_paths result) and to apply 10,000 file_started/file_done pairs, against the time
// the back end itself needs for the same intake and the same batch, measured through
// orveth-headless in the same run. Best of five rounds, one for the back end's batch.
// usage: node page_scale.mjs TREE_FOLDER   (ORVETH_BIN names the folder of the programs)
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import path from 'node:path';
import { openApp, binDir } from '../../e2e/harness.mjs';

const tree = process.argv[2];
const ROUNDS = 5;

// One headless host; `request` sends a command line and resolves with the lines up to
// its answer, each stamped with the time it arrived.
function startHeadless() {
  const child = spawn(path.join(binDir, 'orveth-headless'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  let waiting = null;
  let seen = [];
  lines.on('line', (line) => {
    const msg = JSON.parse(line);
    seen.push({ msg, at: performance.now() });
    if (msg.id !== undefined && waiting) {
      const done = waiting;
      waiting = null;
      done(seen);
      seen = [];
    }
  });
  let nextId = 1;
  return {
    request(cmd, args) {
      seen = [];
      const sent = performance.now();
      return new Promise((resolve) => {
        waiting = (got) => resolve({ sent, lines: got });
        child.stdin.write(JSON.stringify({ id: nextId++, cmd, args }) + '\n');
      });
    },
    close() {
      child.stdin.end();
    },
  };
}

const best = (xs) => Math.min(...xs);

const note = (text) => process.stderr.write(text + '\n');
const host = startHeadless();
note('back end: intake');
const intakeMs = [];
let entries;
for (let i = 0; i < ROUNDS; i++) {
  const { sent, lines } = await host.request('add_paths', { paths: [tree] });
  const answer = lines[lines.length - 1];
  intakeMs.push(answer.at - sent);
  entries = answer.msg.ok;
}
const batchMs = [];
let results;
{
  const request = {
    files: entries,
    options: { format: 'keep', quality: 80, resize_mode: 'none', max_width: null, max_height: null,
      png_opt_level: 'fast', strip_metadata: true },
    output_dir: '',
    overwrite: true,
  };
  const { lines } = await host.request('optimize_batch', { request });
  const started = lines.find((l) => l.msg.event === 'batch_started');
  const done = lines.find((l) => l.msg.event === 'batch_done');
  batchMs.push(done.at - started.at);
  results = lines.filter((l) => l.msg.event === 'file_done').map((l) => l.msg.payload.result);
}
host.close();
note('page: list and events');

const app = await openApp();
const listMs = [];
const eventsMs = [];
try {
  const d = app.driver;
  for (let i = 0; i < ROUNDS; i++) {
    // The page's own work from the moment the intake result is in hand until the
    // next frame is painted: de-duplication, rows, layout.
    listMs.push(await d.executeAsyncScript(function (root, done) {
      clearBtn.click();
      __SHELL__.invoke('add_paths', { paths: [root] }).then((fresh) => {
        const t0 = performance.now();
        appendEntries(fresh);
        void fileList.offsetHeight;
        requestAnimationFrame(() => done(performance.now() - t0));
      });
    }, tree));
    eventsMs.push(await d.executeAsyncScript(function (results, done) {
      // The batch as its events arrive: started and done for each file, then a frame.
      totalCount = files.length;
      completedCount = 0;
      const t0 = performance.now();
      for (let k = 0; k < files.length; k++) {
        const entry = files[k];
        onFileStarted({ id: entry.id, filename: entry.filename });
        onFileDone({ id: entry.id, result: { ...results[k % results.length], id: entry.id } });
      }
      void fileList.offsetHeight;
      requestAnimationFrame(() => done(performance.now() - t0));
    }, results));
  }
  const count = await d.executeScript('return files.length');
  const rows = await d.executeScript('return document.querySelectorAll("#fileList .file-row").length');
  if (count !== entries.length || rows !== entries.length) throw new Error(`listed ${count} entries, ${rows} rows`);
} finally {
  await app.close();
}

const fmt = (ms) => ms.toFixed(1) + ' ms';
console.log(`page list: ${entries.length} entries  page ${fmt(best(listMs))}  back end add_paths ${fmt(best(intakeMs))}  ` +
  `ratio ${(best(listMs) / best(intakeMs)).toFixed(2)}x (target < 1x)`);
console.log(`page events: ${results.length} file_started/file_done pairs  page ${fmt(best(eventsMs))}  ` +
  `back end batch ${fmt(best(batchMs))}  ratio ${(best(eventsMs) / best(batchMs)).toFixed(2)}x (target < 1x)`);
