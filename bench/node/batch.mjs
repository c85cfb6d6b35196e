// sharp over a folder of photos with two files in flight, the same settings as
// Orveth's batch benchmark. usage: node batch.mjs SOURCE_FOLDER web|email OUT_FOLDER
import fs from 'node:fs';
import path from 'node:path';
import sharp from 'sharp';

const [source, workload, out] = process.argv.slice(2);
const web = workload === 'web';
const box = web ? 1920 : 1600;
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const files = fs.readdirSync(source).filter((f) => fs.statSync(path.join(source, f)).isFile()).sort();

async function one(file) {
  const image = sharp(path.join(source, file)).resize(box, box, {
    fit: 'inside',
    withoutEnlargement: true,
    kernel: 'lanczos3',
  });
  const encoded = web
    ? image.webp({ quality: 80 })
    : image.jpeg({ quality: 75, chromaSubsampling: '4:4:4' });
  await encoded.toFile(path.join(out, file + (web ? '.webp' : '.jpg')));
}

const start = process.hrtime.bigint();
let next = 0;
async function worker() {
  while (next < files.length) await one(files[next++]);
}
await Promise.all([worker(), worker()]);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
let bytesOut = 0;
for (const f of fs.readdirSync(out)) bytesOut += fs.statSync(path.join(out, f)).size;
console.log(`files=${files.length}`);
console.log(`seconds=${seconds.toFixed(3)}`);
console.log(`files_per_s=${(files.length / seconds).toFixed(3)}`);
console.log(`bytes_out=${bytesOut}`);
console.log(`peak_rss_mib=${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
