#!/usr/bin/python3
"""Signs a release bundle with minisign and writes the update manifest.

    sign_release.py --package orveth-1.2.0-linux-x86_64.tar.gz --version 1.2.0 \
        --url https://releases.orveth.app/orveth-1.2.0-linux-x86_64.tar.gz \
        [--notes TEXT] [--manifest update.json]

The secret key comes from the environment, never from the repository:
  ORVETH_MINISIGN_KEY       path of the minisign secret-key file (required)
  ORVETH_MINISIGN_PASSWORD  its password; leave unset for a key made without one

Writes PACKAGE.minisig beside the package and the manifest (default:
update.json beside the package): version, notes, pub_date (RFC 3339, UTC) and
the platform entries "linux-x86_64-tar" and "linux-x86_64", each with the url
and the signature file in standard base64, as the update service reads them.
"""
import argparse
import base64
import datetime
import json
import os
import pathlib
import re
import subprocess
import sys

SEMVER = re.compile(r"^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$")
PLATFORM_KEYS = ("linux-x86_64-tar", "linux-x86_64")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--url", required=True, help="the https address the package is served at")
    parser.add_argument("--notes", default=None)
    parser.add_argument("--manifest", type=pathlib.Path)
    args = parser.parse_args()

    if not SEMVER.match(args.version):
        sys.exit(f"sign_release: {args.version!r} is not a semantic version")
    if not args.url.startswith("https://"):
        sys.exit("sign_release: the package url must be an https address")
    key = os.environ.get("ORVETH_MINISIGN_KEY")
    if not key:
        sys.exit("sign_release: set ORVETH_MINISIGN_KEY to the secret key's path")

    signature_file = args.package.with_name(args.package.name + ".minisig")
    password = os.environ.get("ORVETH_MINISIGN_PASSWORD")
    # minisign reads the password from standard input when that is not a terminal.
    signed = subprocess.run(
        ["minisign", "-S", "-s", key, "-m", str(args.package), "-x", str(signature_file),
         "-t", f"orveth {args.version} {args.package.name}"],
        input=(password + "\n").encode() if password is not None else b"",
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if signed.returncode != 0:
        sys.exit("sign_release: minisign failed: " + signed.stderr.decode(errors="replace").strip())

    signature = base64.b64encode(signature_file.read_bytes()).decode("ascii")
    entry = {"url": args.url, "signature": signature}
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    manifest = {
        "version": args.version,
        "notes": args.notes or None,
        "pub_date": now.strftime("%Y-%m-%dT%H:%M:%SZ"),
        "platforms": {key: entry for key in PLATFORM_KEYS},
    }
    out = args.manifest or args.package.with_name("update.json")
    out.write_text(json.dumps(manifest, indent=2) + "\n", encoding="utf-8")
    print(out)


if __name__ == "__main__":
    main()
