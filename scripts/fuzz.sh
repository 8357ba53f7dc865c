#!/usr/bin/env bash
# scripts/fuzz.sh TARGET [SECONDS]
#
# Builds the libFuzzer target fuzz/TARGET.cpp with clang in its own build
# folder (build-fuzz/) and fuzzes it for SECONDS (default 600) with
# QOR_FUZZ_JOBS parallel workers (default 4; the machine is shared, set it
# to $(nproc) on a machine of your own). The working corpus grows in
# build-fuzz/work/TARGET/corpus, seeded from fuzz/corpus/TARGET and
# fuzz/regressions/TARGET; every input that crashes, leaks memory without
# bound or hangs is kept in fuzz/findings/TARGET/ (not tracked by git):
# mend the fault, then move the input to fuzz/regressions/TARGET/.
#
# Each worker restarts its fuzzer every QOR_FUZZ_JOB_SECONDS (default 120):
# a reader ended by its own fatal error leaves its allocations behind, and
# the restarts keep that from adding up.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 TARGET [SECONDS]" >&2
  exit 2
fi
target=$1
seconds=${2:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ! -f "$root/fuzz/$target.cpp" ]]; then
  echo "$0: no fuzz target fuzz/$target.cpp" >&2
  exit 2
fi
build=${QOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
workers=${QOR_FUZZ_JOBS:-4}
job_seconds=${QOR_FUZZ_JOB_SECONDS:-120}
((job_seconds > seconds)) && job_seconds=$seconds

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# QOR_FUZZ_SKIP_BUILD=1 runs what is built (several targets side by side).
if [[ -z ${QOR_FUZZ_SKIP_BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -DQOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" > /dev/null
  cmake --build "$build" --target "fuzz_$target" -j "$workers"
fi

work="$build/work/$target"
findings="$root/fuzz/findings/$target"
mkdir -p "$work/corpus" "$findings"
rm -f "$work"/fuzz-*.log
seeds=()
for dir in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
  [[ -d $dir ]] && seeds+=("$dir")
done
options=(-workers="$workers" -jobs=$((workers * ((seconds + job_seconds - 1) / job_seconds)))
  -max_total_time="$job_seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0
  -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/")
[[ -f "$root/fuzz/dict/$target.dict" ]] && options+=(-dict="$root/fuzz/dict/$target.dict")

for symbolizer in llvm-symbolizer llvm-symbolizer-14; do
  if command -v "$symbolizer" > /dev/null; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    break
  fi
done

cd "$work"
# The targets' scratch folders go below the work folder: a job stopped at the
# deadline does not remove its own.
export TMPDIR="$work/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
# The jobs run in turn on each worker; stop whatever is left at the deadline.
timeout --signal=INT --kill-after=30 "$((seconds + 30))" \
  "$build/fuzz/fuzz_$target" "${options[@]}" corpus "${seeds[@]}" > /dev/null 2>&1 || true

# Summary: executions over all jobs, the highest coverage a job reached.
runs=$(cat fuzz-*.log 2> /dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
  awk '{s += $1} END {print s + 0}')
coverage=$(cat fuzz-*.log 2> /dev/null | grep -o 'cov: [0-9]* ft: [0-9]*' |
  sort -k2,2n -k4,4n | tail -1 || true)
rm -rf "$TMPDIR"
found=$(find "$findings" -type f | wc -l)
echo "$target: $runs executions, ${coverage:-no coverage line}, $found finding(s) in fuzz/findings/$target"
((found == 0))
