// sharp's AVIF over a folder of photos, two files in flight, fit within
// 1920 x 1920 (Lanczos3, never enlarged) like Orveth's run beside it.
// usage: node avif.mjs SOURCE_FOLDER QUALITY EFFORT OUT_FOLDER
import fs from 'node:fs';
import path from 'node:path';
import sharp from 'sharp';

import { twoInFlight } from './two_in_flight.mjs';

const [source, quality, effort, out] = process.argv.slice(2);
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const files = fs.readdirSync(source).filter((f) => fs.statSync(path.join(source, f)).isFile()).sort();
// One libvips thread per file, as Orveth runs one file per worker.
sharp.concurrency(1);

async function one(file) {
  await sharp(path.join(source, file))
    .resize(1920, 1920, { fit: 'inside', withoutEnlargement: true, kernel: 'lanczos3' })
    .avif({ quality: Number(quality), effort: Number(effort) })
    .toFile(path.join(out, path.parse(file).name + '.avif'));
}

const seconds = await twoInFlight(files, one);
console.log(`seconds=${seconds.toFixed(3)}`);
