#!/usr/bin/env bash
# Builds tolcli twice and runs every test once: an optimised GCC build with the long (slow) suites,
# which need its speed, then a clang build with AddressSanitizer + UndefinedBehaviorSanitizer and
# every other suite (no test program is compiled twice), each program in four shards. The clang tree also builds the fuzz targets
# (TOLCLI_FUZZ), which scripts/fuzz.sh can then run in it, and links with lld, which takes about a
# third less time than the default linker over the sanitized programs. Its debug information is
# line tables only: the sanitizers' reports still name file and line, and the largest files
# compile about an eighth faster than with full debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLCLI_WERROR=ON \
    -DTOLCLI_ONLY_SLOW_TESTS=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" -L slow

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLCLI_SANITIZE=ON -DTOLCLI_FUZZ=ON \
    -DTOLCLI_WERROR=ON -DTOLCLI_BUILD_BENCHMARKS=OFF -DTOLCLI_ONLY_SLOW_TESTS=OFF -DTOLCLI_SLOW_TESTS=OFF \
    -DTOLCLI_TEST_SHARDS=4 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow
# The programs run in shards, so CTest counts a skipped case as part of a passed shard: name them.
log=build/sanitize/Testing/Temporary/LastTest.log
skipped=$(grep -E '^\[  SKIPPED \] [A-Za-z]' "$log" | sed -E 's/ \([0-9]+ ms\)$//' | sort -u || true)
if [ -n "$skipped" ]; then
    echo "Skipped in the sanitizer tree (the reasons are in $log):"
    echo "$skipped"
fi
