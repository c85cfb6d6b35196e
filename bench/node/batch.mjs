// sharp over a folder of images with two files in flight, the same settings as
// Orveth's batch benchmark. usage: node batch.mjs SOURCE_FOLDER WORKLOAD OUT_FOLDER
//   web:   WebP quality 80, fit within 1920x1920 (never enlarged), Lanczos3
//   email: JPEG quality 75 (4:4:4, standard Huffman tables), fit within 1600x1600
//   keep:  JPEG quality 80 (4:4:4, standard Huffman tables), full size
//   webp:  WebP quality 80, full size
import fs from 'node:fs';
import path from 'node:path';
import sharp from 'sharp';

import { twoInFlight } from './two_in_flight.mjs';

const [source, workload, out] = process.argv.slice(2);
const box = { web: 1920, email: 1600 }[workload];
const webp = workload === 'web' || workload === 'webp';
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const files = fs.readdirSync(source).filter((f) => fs.statSync(path.join(source, f)).isFile()).sort();

async function one(file) {
  let image = sharp(path.join(source, file));
  if (box) {
    image = image.resize(box, box, { fit: 'inside', withoutEnlargement: true, kernel: 'lanczos3' });
  }
  const encoded = webp
    ? image.webp({ quality: 80 })
    : image.jpeg({
        quality: workload === 'email' ? 75 : 80,
        chromaSubsampling: '4:4:4',
        optimiseCoding: false,
      });
  await encoded.toFile(path.join(out, file + (webp ? '.webp' : '.jpg')));
}

const seconds = await twoInFlight(files, one);
let bytesOut = 0;
for (const f of fs.readdirSync(out)) bytesOut += fs.statSync(path.join(out, f)).size;
console.log(`files=${files.length}`);
console.log(`seconds=${seconds.toFixed(3)}`);
console.log(`files_per_s=${(files.length / seconds).toFixed(3)}`);
console.log(`bytes_out=${bytesOut}`);
console.log(`peak_rss_mib=${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
