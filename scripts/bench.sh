#!/usr/bin/env bash
# Runs every benchmark against its peers on the shared real-image corpus.
# The corpus is built on first use into ./corpus (not committed). Extra arguments go to
# every benchmark script (e.g. make bench BENCH_ARGS=--fast skips the slowest peers).
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${ORVETH_CORPUS:-$PWD/corpus}
[ -f "$CORPUS/manifest.csv" ] || bash ../shared/corpus/make-corpus.sh "$CORPUS"
for b in scripts/bench/*.sh; do
  [ -e "$b" ] || continue
  echo "== $b"
  bash "$b" "$CORPUS" "$@"
done
