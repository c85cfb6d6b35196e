#!/usr/bin/env bash
# Batch machinery overhead: 1,000 tiny images through optimize_batch against
# process_file in a plain loop on the same worker pool (target < 5 %).
# usage: batch_overhead.sh [CORPUS_FOLDER]   (the corpus is not used; needs the release build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
echo "batch overhead: $("$BIN/orveth-batch-overhead-bench")"
