#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 30), as many at once as there are cores
# (TOLCLI_FUZZ_JOBS to choose), and fails on any finding: a crash, a sanitizer report, a timeout,
# a leak or an input that needs too much memory. The input that caused it stays in
# <build>/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]
#
# Without BUILD_DIR a clang tree of its own is configured and built in build/fuzz. A given tree
# must have been configured with -DTOLCLI_FUZZ=ON (scripts/test.sh's sanitizer tree is); its fuzz
# programs are brought up to date. Seeds are read in place: the files of the shared test material
# ($TOLQUIN_TESTDATA, default ../shared/testdata) and of tests/data that match a target's patterns
# in fuzz/CMakeLists.txt. What a run adds to a target's corpus stays in <build>/fuzz/corpus/ for
# the next run.
#
# The random seed is fixed (TOLCLI_FUZZ_SEED, default 1), so a run that finds something can be
# repeated elsewhere; TOLCLI_FUZZ_SEED=0 lets libFuzzer choose one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
build=${2:-build/fuzz}
jobs=${TOLCLI_FUZZ_JOBS:-$(nproc)}
seed=${TOLCLI_FUZZ_SEED:-1}
testdata=${TOLQUIN_TESTDATA:-$root/../shared/testdata}

if [ -z "${2:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLCLI_FUZZ=ON \
        -DTOLCLI_WERROR=ON -DTOLCLI_BUILD_TESTS=OFF -DTOLCLI_BUILD_BENCHMARKS=OFF \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
fi
list="$build/fuzz/targets.tsv"
if [ ! -f "$list" ]; then
    echo "fuzz: $build has no fuzz targets (configure it with -DTOLCLI_FUZZ=ON)" >&2
    exit 1
fi
cmake --build "$build" -j "$jobs" --target tolcli_fuzz_targets

# Absolute paths only: every program works in a scratch folder of its own.
out=$(realpath "$build")/fuzz
testdata=$(realpath -m "$testdata")
rm -rf "$out/findings" "$out/logs" "$out/seeds" "$out/results" "$out/tmp"
mkdir -p "$out/findings" "$out/logs" "$out/seeds" "$out/results" "$out/tmp" "$out/corpus"
# Scratch folders of runs that end in a finding stay here, not in the system's temporary folder.
export TMPDIR="$out/tmp"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1

# The seed files of a target, comma-separated as libFuzzer's -seed_inputs=@file wants them.
write_seeds() {
    local name=$1 patterns=$2 file=$3
    local args=() pattern list
    read -ra list <<<"$patterns"
    for pattern in "${list[@]}"; do
        [ "$pattern" = - ] && continue
        [ ${#args[@]} -gt 0 ] && args+=(-o)
        args+=(-ipath "$pattern")
    done
    : >"$file.lines"
    if [ ${#args[@]} -gt 0 ]; then
        local folder
        for folder in "$testdata" "$root/tests/data"; do
            [ -d "$folder" ] && find "$folder" -type f \( "${args[@]}" \) -size +0 >>"$file.lines"
        done
    fi
    sort -o "$file.lines" "$file.lines"
    : >"$file"
    [ -s "$file.lines" ] && paste -sd, "$file.lines" >"$file"
    return 0
}

# One target for the time given; its verdict goes to results/<name>.
run_target() {
    local name=$1 program=$2 dictionary=$3 patterns=$4 time=$5
    local seeds="$out/seeds/$name.txt" findings="$out/findings/$name"
    mkdir -p "$findings" "$out/corpus/$name"
    write_seeds "$name" "$patterns" "$seeds"
    local flags=(-max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
        -artifact_prefix="$findings/" -print_final_stats=1 -seed="$seed")
    [ -s "$seeds" ] && flags+=(-seed_inputs=@"$seeds")
    [ "$dictionary" != - ] && flags+=(-dict="$dictionary")
    local status=0
    "$program" "${flags[@]}" "$out/corpus/$name" >"$out/logs/$name.log" 2>&1 || status=$?
    local found
    found=$(find "$findings" -type f | head -n 1)
    local seed_count execs
    seed_count=$(wc -l <"$seeds.lines")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -n "$found" ]; then
        echo "FAILED $name: exit status $status, seeds $seed_count, runs ${execs:-?}," \
            "input ${found:-none}, log $out/logs/$name.log" >"$out/results/$name"
    else
        echo "ok     $name: seeds $seed_count, runs ${execs:-?}" >"$out/results/$name"
    fi
}

# The script's own check first: the self-test program aborts on its marker, so a run of it with
# the marker in its corpus must come back as a finding. If it does not, findings go unnoticed.
self_test=$(awk -F'\t' '$1 == "self_test" { print $2 }' "$list")
if [ -z "$self_test" ]; then
    echo "fuzz: the self-test program is missing from $list" >&2
    exit 1
fi
rm -rf "$out/corpus/self_test"
mkdir -p "$out/corpus/self_test"
printf 'TOLCLI-FUZZ-SELF-TEST' >"$out/corpus/self_test/marker"
run_target self_test "$self_test" - - 10
if ! grep -q '^FAILED' "$out/results/self_test"; then
    echo "fuzz: the self-test's marker went unnoticed, so no finding would fail this script" >&2
    cat "$out/logs/self_test.log" >&2
    exit 1
fi
echo "fuzz: the self-test's marker was caught: findings fail this script"
rm -rf "$out/results/self_test" "$out/findings/self_test"

echo "fuzz: running each target for $seconds s, $jobs at a time"
running=0
while IFS=$'\t' read -r name program dictionary patterns; do
    [ "$name" = self_test ] && continue
    run_target "$name" "$program" "$dictionary" "$patterns" "$seconds" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done <"$list"
wait

passed=0
failed=0
for result in "$out"/results/*; do
    cat "$result"
    if grep -q '^FAILED' "$result"; then
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
