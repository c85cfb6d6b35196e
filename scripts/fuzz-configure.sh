#!/usr/bin/env bash
# Configures build/fuzz for the libFuzzer targets (clang, ASan + UBSan), for
# scripts/fuzz-pngopt.sh and scripts/fuzz-parsers.sh. Sourced: sets $build.
build=build/fuzz
flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVETH_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
