#!/usr/bin/env bash
# Builds tolcli twice and runs the tests: an optimised GCC build with every suite, then a clang
# build with AddressSanitizer + UndefinedBehaviorSanitizer and all but the long (slow) suites. The
# clang tree also builds the fuzz targets (TOLCLI_FUZZ), which scripts/fuzz.sh can then run in it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLCLI_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLCLI_SANITIZE=ON -DTOLCLI_FUZZ=ON \
    -DTOLCLI_WERROR=ON -DTOLCLI_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow
