#!/usr/bin/env bash
# Desktop start-up: process start to page loaded, and the peak memory of the
# UI, web and network processes, for Orveth against a bare WebKitGTK window
# loading an empty page (bare_webview), alternating, same Xvfb, same run.
# Target: Orveth's median within 1.5x the bare window's.
# usage: window.sh [CORPUS_FOLDER]   (the corpus is not used)
# Orveth's release flags with the test build's "page loaded" line, in a build
# folder of its own so the release build stays free of test code.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$ROOT/build/release-window
cmake --preset release -B "$BUILD" -DORVETH_TEST_BUILD=ON >/dev/null
cmake --build "$BUILD" --target orveth bare_webview >/dev/null
/usr/bin/python3 "$ROOT/scripts/bench/window_startup.py" "$BUILD/bin/orveth" "$BUILD/bin/bare_webview"
