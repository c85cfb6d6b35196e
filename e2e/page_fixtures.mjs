// Files the page tests work on, made at test time by real tools: images by Pillow,
// and a release site for the update banner (openssl certificates, minisign signatures,
// a GNU tar package, and the updater tests' loopback HTTPS server).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import readline from 'node:readline';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The marker that makes a folder Orveth's bundle: the update service replaces
// only a folder that carries it and installs only a package that carries it.
export const bundleMarker = '.orveth-bundle';
// The program's identifier, from the build (ORVETH_IDENTIFIER), is the marker's text.
export const bundleMarkerText = `${process.env.ORVETH_IDENTIFIER}\n`;

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Writes images with Pillow. Each image: {path, kind, width, height} where kind is
// "photo" (noisy gradient, JPEG/WebP/PNG by extension), "flat" (one colour), "noise"
// (random pixels: nothing to compress, so large in every format) or "broken" (bytes that
// are no image at all).
function makeImages(images) {
  const script = `
import json, os, sys, random

from PIL import Image
for image in json.load(sys.stdin):
    kind = image["kind"]
    if kind == "broken":
        open(image["path"], "wb").write(b"this is not an image" * 8)
        continue
    w, h = image["width"], image["height"]
    if kind == "flat":
        img = Image.new("RGB", (w, h), (40, 90, 200))
    elif kind == "noise":
        img = Image.frombytes("RGB", (w, h), os.urandom(w * h * 3))
    else:
        rnd = random.Random(image.get("seed", 1))
        img = Image.new("RGB", (w, h))
        px = img.load()
        for y in range(h):
            for x in range(w):
                px[x, y] = ((x * 255) // w, (y * 255) // h, rnd.randrange(256))
    ext = image["path"].rsplit(".", 1)[-1].lower()
    fmt = {"jpg": "JPEG", "jpeg": "JPEG", "png": "PNG", "webp": "WEBP"}[ext]
    opts = {"quality": 95} if fmt in ("JPEG", "WEBP") else {"compress_level": 0}
    img.save(image["path"], fmt, **opts)
`;
  for (const image of images) fs.mkdirSync(path.dirname(image.path), { recursive: true });
  execFileSync('/usr/bin/python3', ['-c', script], { input: JSON.stringify(images) });
}

function sh(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
}

// A loopback HTTPS release site: certificates, a signing key, a package and the server.
async function startReleaseSite() {
  const dir = tempDir('orveth-site-');
  const pki = path.join(dir, 'pki');
  fs.mkdirSync(pki);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  fs.writeFileSync(
    path.join(pki, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' +
      'keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n'
  );
  const caCert = path.join(pki, 'ca.pem');
  const serverCert = path.join(pki, 'server.pem');
  const serverKey = path.join(pki, 'server.key');
  sh('openssl', ['req', '-x509', ...ec, '-days', '2', '-subj', '/CN=Orveth Test CA',
    '-keyout', path.join(pki, 'ca.key'), '-out', caCert,
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  sh('openssl', ['req', ...ec, '-subj', '/CN=orveth test server', '-keyout', serverKey,
    '-out', path.join(pki, 'server.csr')]);
  sh('openssl', ['x509', '-req', '-days', '2', '-in', path.join(pki, 'server.csr'), '-CA', caCert,
    '-CAkey', path.join(pki, 'ca.key'), '-CAcreateserial', '-extfile', path.join(pki, 'server.ext'),
    '-out', serverCert]);

  const pub = path.join(dir, 'minisign.pub');
  const key = path.join(dir, 'minisign.key');
  sh('minisign', ['-G', '-W', '-p', pub, '-s', key]);

  // An incompressible package, so that it arrives in several chunks with progress between.
  const release = path.join(dir, 'release', 'Orveth');
  fs.mkdirSync(release, { recursive: true });
  fs.writeFileSync(path.join(release, 'orveth'), 'version 1.2.0');
  fs.writeFileSync(path.join(release, bundleMarker), bundleMarkerText);
  fs.writeFileSync(path.join(release, 'data.bin'), crypto.randomBytes(300000));
  const pkg = path.join(dir, 'orveth.tar.gz');
  sh('tar', ['-C', path.dirname(release), '-czf', pkg, 'Orveth']);

  function signature(file, withKey = key) {
    const sig = file + '.minisig';
    sh('minisign', ['-S', '-s', withKey, '-m', file, '-x', sig]);
    return Buffer.from(fs.readFileSync(sig)).toString('base64');
  }

  const routes = path.join(dir, 'routes.json');
  const log = path.join(dir, 'requests.jsonl');
  fs.writeFileSync(routes, '{}');
  fs.writeFileSync(log, '');
  const server = spawn('/usr/bin/python3', [
    path.join(ROOT, 'backend/tests/updater/https_server.py'),
    '--cert', serverCert, '--key', serverKey, '--routes', routes, '--log', log,
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', (l) => resolve(Number(l)));
    server.once('exit', () => reject(new Error('the release server did not start')));
  });
  const url = (p) => `https://127.0.0.1:${port}${p}`;

  return {
    endpoint: url('/releases/update.json'),
    pubkeyBase64: Buffer.from(fs.readFileSync(pub)).toString('base64'),
    caFile: caCert,
    package: pkg,
    // A stranger's key signs a package the site's key did not.
    foreignSignature() {
      const dir2 = tempDir('orveth-stranger-');
      const k2 = path.join(dir2, 'k.key');
      sh('minisign', ['-G', '-W', '-p', path.join(dir2, 'k.pub'), '-s', k2]);
      const copy = path.join(dir2, 'pkg.tar.gz');
      fs.copyFileSync(pkg, copy);
      return signature(copy, k2);
    },
    goodSignature() {
      return signature(pkg);
    },
    // Offers `version` with the package served in slow chunks.
    offer(version, sig, packageRoute = {}) {
      const next = routes + '.next';
      fs.writeFileSync(next, JSON.stringify({
        '/releases/update.json': { body: JSON.stringify({ version, url: url('/pkg'), signature: sig }) },
        '/pkg': { body_file: pkg, chunks: [60000, 60000, 60000, 60000], delay: 0.4, ...packageRoute },
      }));
      fs.renameSync(next, routes);
    },
    close() {
      server.kill();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

export { ROOT, tempDir, makeImages, startReleaseSite };
