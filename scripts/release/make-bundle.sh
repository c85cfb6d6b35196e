#!/usr/bin/env bash
# Packs the bundle of a built tree: installs its "bundle" component into one
# folder named Orveth and writes it as a gzip-compressed tar archive whose only
# top-level entry is that folder (the update service drops that name).
#   make-bundle.sh BUILD_DIR ARCHIVE
set -euo pipefail
build=$1
archive=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --component bundle --strip --prefix "$stage/Orveth" >/dev/null
mkdir -p "$(dirname "$archive")"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$stage" -czf "$archive.part" Orveth
mv "$archive.part" "$archive"
echo "$archive"
