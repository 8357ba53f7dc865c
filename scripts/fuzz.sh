#!/usr/bin/env bash
# scripts/fuzz.sh TARGET [SECONDS]
#
# Builds the libFuzzer target fuzz/TARGET.cpp with clang in its own build
# folder (build-fuzz/) and fuzzes it for SECONDS (default 600) in fork mode
# over QOR_FUZZ_JOBS worker processes (default 4; the machine is shared, set
# it to $(nproc) on a machine of your own). The working corpus grows in
# build-fuzz/work/TARGET/corpus, seeded from fuzz/corpus/TARGET and
# fuzz/regressions/TARGET; every input that crashes, runs out of memory or
# hangs is kept in fuzz/findings/TARGET/ (not tracked by git) and the run goes
# on: mend the fault, then move the input to fuzz/regressions/TARGET/.
#
# The targets' scratch files and the fuzzer's own go to a memory-backed
# folder (/dev/shm) when there is one: every input rewrites them.
#
# A reader ended by its own fatal error leaves its allocations behind: the
# fuzzer is started anew every QOR_FUZZ_JOB_SECONDS (default 120), which
# keeps its worker processes short-lived (a worker of fork mode lives as many
# seconds as its job number, at most 300), so that this alone never reaches
# the memory limit. An out-of-memory report that does not reproduce on its
# input alone is dropped at the end (and counted apart).
#
# QOR_FUZZ_RUNS=N stops the run at N executions as well: after each round
# the executions summed over the rounds are counted, and the run ends once
# they reach N (each round is also given the executions left, -runs).
#
# scripts/fuzz.sh sweep [TARGET...]
#
# The boundary sweep: every number of every seed of the targets (all that
# have seeds when none is named), one at a time, set to -2147483648,
# 2147483647, 0, -1, nan, inf and 1e308 as text, and in binary seeds every
# aligned word to those values as int32, float and double in both byte
# orders (scripts/fuzz_sweep.py writes the inputs). The inputs run through
# the replay build (the test build's fuzz_replay_TARGET under the
# sanitizers: QOR_REPLAY_BUILD_DIR, default build-test), QOR_FUZZ_JOBS runs
# side by side, 10 s each; an input that fails is kept in
# fuzz/findings/TARGET/ as sweep-<seed>.<where>.<value>. A table of the
# targets (seeds, inputs, findings) ends the output and is kept in
# build-test/fuzz-sweep/table.txt.
#
# scripts/fuzz.sh campaign [TARGET...]
#
# Every target (or those named), each for QOR_FUZZ_SECONDS (default 900) or
# QOR_FUZZ_RUNS executions (default 1000000), whichever comes first:
# build-fuzz/ is built once, then QOR_FUZZ_PARALLEL targets (default 2) run
# side by side, each on QOR_FUZZ_JOBS workers. QOR_FUZZ_UNTIL=HH:MM (UTC)
# ends the campaign at that time: a target running then gets only the time
# left, none starts with less than a minute left, and the targets not
# reached are listed. A table (target, executions, seconds, coverage,
# findings) grows in build-fuzz/campaign/table.txt as the targets end and
# ends the output; each target's own output is in build-fuzz/campaign/.
set -euo pipefail

if [[ ${1:-} == campaign ]]; then
  shift
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=${QOR_FUZZ_BUILD_DIR:-$root/build-fuzz}
  [[ $build == /* ]] || build=$PWD/$build
  workers=${QOR_FUZZ_JOBS:-4}
  parallel=${QOR_FUZZ_PARALLEL:-2}
  seconds=${QOR_FUZZ_SECONDS:-900}
  runs=${QOR_FUZZ_RUNS:-1000000}
  until_epoch=
  [[ -n ${QOR_FUZZ_UNTIL:-} ]] && until_epoch=$(date -u -d "${QOR_FUZZ_UNTIL}" +%s)
  targets=("$@")
  # The targets named, else every one (the fuzzing build holds nothing else).
  build_targets=()
  ((${#targets[@]} > 0)) && build_targets=(--target "${targets[@]/#/fuzz_}")
  if ((${#targets[@]} == 0)); then
    for src in "$root"/fuzz/*.cpp; do
      targets+=("$(basename "$src" .cpp)")
    done
  fi
  if [[ -z ${QOR_FUZZ_SKIP_BUILD:-} ]]; then
    launcher=()
    if command -v ccache > /dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -DQOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" > /dev/null
    cmake --build "$build" -j "$workers" "${build_targets[@]}"
  fi
  out="$build/campaign"
  mkdir -p "$out"
  table="$out/table.txt"
  header=$(printf '%-28s %10s %8s %-20s %9s' target executions seconds coverage findings)
  echo "$header" > "$table"
  not_reached=()
  declare -A running=()
  # One target's row from its own summary line.
  row() {
    local target=$1 log="$out/$1.log" line
    line=$(grep "^$target: [0-9]* executions in" "$log" | tail -1 || true)
    if [[ -z $line ]]; then
      printf '%-28s %10s %8s %-20s %9s\n' "$target" - - "no summary (see $log)" -
      return
    fi
    local execs secs cov found
    execs=$(sed 's/^[^:]*: \([0-9]*\) executions.*/\1/' <<< "$line")
    secs=$(sed 's/.* executions in \([0-9]*\) s.*/\1/' <<< "$line")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' <<< "$line" || echo 'no coverage line')
    found=$(sed 's/.*, \([0-9]*\) new finding(s).*/\1/' <<< "$line")
    printf '%-28s %10s %8s %-20s %9s\n' "$target" "$execs" "$secs" "$cov" "$found"
  }
  reap() {
    local target
    for target in "${!running[@]}"; do
      if ! kill -0 "${running[$target]}" 2> /dev/null; then
        wait "${running[$target]}" || true
        unset "running[$target]"
        row "$target" | tee -a "$table"
      fi
    done
  }
  for target in "${targets[@]}"; do
    if [[ ! -x $build/fuzz/fuzz_$target ]]; then
      echo "$0: no fuzz program $build/fuzz/fuzz_$target (not built): skipped" >&2
      not_reached+=("$target")
      continue
    fi
    while ((${#running[@]} >= parallel)); do
      sleep 5
      reap
    done
    time_left=$seconds
    if [[ -n $until_epoch ]]; then
      left=$((until_epoch - $(date -u +%s)))
      ((left < time_left)) && time_left=$left
      if ((time_left < 60)); then
        not_reached+=("$target")
        continue
      fi
    fi
    QOR_FUZZ_SKIP_BUILD=1 QOR_FUZZ_RUNS=$runs QOR_FUZZ_JOBS=$workers QOR_FUZZ_BUILD_DIR=$build \
      "$0" "$target" "$time_left" > "$out/$target.log" 2>&1 &
    running[$target]=$!
  done
  while ((${#running[@]} > 0)); do
    sleep 5
    reap
  done
  echo
  echo "$header"
  tail -n +2 "$table" | sort
  if ((${#not_reached[@]} > 0)); then
    echo "not reached: ${not_reached[*]}" | tee -a "$table"
  fi
  exit 0
fi

if [[ ${1:-} == sweep ]]; then
  shift
  root=$(cd "$(dirname "$0")/.." && pwd)
  replay=${QOR_REPLAY_BUILD_DIR:-$root/build-test}
  [[ $replay == /* ]] || replay=$PWD/$replay
  workers=${QOR_FUZZ_JOBS:-4}
  targets=("$@")
  if ((${#targets[@]} == 0)); then
    for dir in "$root"/fuzz/corpus/*/; do
      name=$(basename "$dir")
      [[ -f $root/fuzz/$name.cpp ]] && targets+=("$name")
    done
  fi
  if [[ -z ${QOR_FUZZ_SKIP_BUILD:-} ]]; then
    cmake --build "$replay" -j "$workers" --target "${targets[@]/#/fuzz_replay_}"
  fi
  out="$replay/fuzz-sweep"
  mkdir -p "$out"
  table="$out/table.txt"
  printf '%-28s %6s %8s %9s %8s\n' target seeds inputs findings seconds > "$table"
  total_found=0
  for target in "${targets[@]}"; do
    program="$replay/tests/fuzz_replay/fuzz_replay_$target"
    if [[ ! -x $program ]]; then
      echo "$0: no replay program $program (build $replay first)" >&2
      exit 2
    fi
    seeds=()
    for seed in "$root/fuzz/corpus/$target"/*; do
      [[ -f $seed ]] && seeds+=("$seed")
    done
    work="$out/$target"
    rm -rf "$work"
    started=$SECONDS
    inputs=0
    if ((${#seeds[@]} > 0)); then
      inputs=$(QOR_SWEEP_SHARDS=$workers /usr/bin/python3 "$root/scripts/fuzz_sweep.py" "$work" \
        "${seeds[@]}")
    fi
    failed="$work/failed.txt"
    : > "$failed"
    if ((inputs > 0)); then
      pids=()
      for shard in "$work"/s*; do
        QOR_FUZZ_REPLAY_SECONDS=10 LC_ALL=C.UTF-8 QOR_FFTW_WISDOM=off "$program" "$shard" \
          > "$shard.log" 2>&1 &
        pids+=($!)
      done
      for pid in "${pids[@]}"; do
        wait "$pid" || true
      done
      cat "$work"/s*.log | sed -n 's/^FAILED \(.*\): [^:]*$/\1/p' > "$failed"
    fi
    found=$(wc -l < "$failed")
    if ((found > 0)); then
      mkdir -p "$root/fuzz/findings/$target"
      while IFS= read -r input; do
        cp "$input" "$root/fuzz/findings/$target/sweep-$(basename "$input")"
      done < "$failed"
    fi
    total_found=$((total_found + found))
    printf '%-28s %6d %8d %9d %8d\n' "$target" "${#seeds[@]}" "$inputs" "$found" \
      $((SECONDS - started)) | tee -a "$table"
    # The inputs are made again by the next sweep; the failing ones are kept.
    rm -rf "$work"/s*/
  done
  echo
  cat "$table"
  ((total_found == 0))
  exit
fi

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 TARGET [SECONDS]" >&2
  echo "       $0 sweep [TARGET...]" >&2
  echo "       $0 campaign [TARGET...]" >&2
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
# Absolute paths only: the fuzzer runs in the work folder, and a target may
# change directory itself.
[[ $build == /* ]] || build=$PWD/$build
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
# Real third-party samples named in fuzz/realdata/TARGET.txt (paths in the
# samples' folder: QOR_REALDATA_DIR, else the folder beside the tree) seed
# the run too, from a copy outside the tree.
realdata=${QOR_REALDATA_DIR:-}
for candidate in "$root/../shared/realdata" "$root/../../shared/realdata"; do
  [[ -z $realdata && -d $candidate ]] && realdata=$(cd "$candidate" && pwd)
done
if [[ -f "$root/fuzz/realdata/$target.txt" && -n $realdata ]]; then
  rm -rf "$work/realdata"
  mkdir -p "$work/realdata"
  # A line of several paths joined by " + " is one seed: the files in turn,
  # cut at lines "--" (the parts a target of several files takes).
  while IFS= read -r sample; do
    [[ -z $sample ]] && continue
    IFS='+' read -r -a files <<< "${sample// + /+}"
    seed="$work/realdata/$(basename "${files[0]}")"
    present=1
    for file in "${files[@]}"; do
      [[ -f "$realdata/$file" ]] || present=0
    done
    ((present)) || continue
    : > "$seed"
    for i in "${!files[@]}"; do
      ((i > 0)) && printf '\n--\n' >> "$seed"
      cat "$realdata/${files[$i]}" >> "$seed"
    done
  done < "$root/fuzz/realdata/$target.txt"
  seeds+=("$work/realdata")
fi
options=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
  -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -detect_leaks=0 -close_fd_mask=3
  -print_final_stats=1 -artifact_prefix="$findings/")
[[ -f "$root/fuzz/dict/$target.dict" ]] && options+=(-dict="$root/fuzz/dict/$target.dict")
# A target's own options (-max_len=..., one a line) in fuzz/options/TARGET.txt.
if [[ -f "$root/fuzz/options/$target.txt" ]]; then
  while IFS= read -r option; do
    [[ -n $option && $option != \#* ]] && options+=("$option")
  done < "$root/fuzz/options/$target.txt"
fi

for symbolizer in llvm-symbolizer llvm-symbolizer-14; do
  if command -v "$symbolizer" > /dev/null; then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    break
  fi
done

cd "$work"
# The scratch folders of the targets and of fork mode: in memory when
# possible, one per run (a job stopped at the deadline does not remove its
# own).
scratch_root=$work
[[ -d /dev/shm && -w /dev/shm ]] && scratch_root=/dev/shm
export TMPDIR
TMPDIR=$(mktemp -d "$scratch_root/qor_fuzz_${target}_XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT
before=$(find "$findings" -maxdepth 1 -type f | wc -l)
touch "$work/.started"

# Rounds of fork mode until the time is up, each given the seed folders
# beside the corpus: fork mode writes into the corpus only what its jobs
# find, never the seeds, so a round given the corpus alone would fuzz
# nothing that only a seed reaches.
# Executions over all rounds so far (the last status line of each), and the
# highest coverage a round reached.
count_runs() {
  runs=0
  coverage=
  local log last cov
  for log in fuzz-*.log; do
    [[ -f $log ]] || continue
    last=$(grep -o '^#[0-9]*: cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    [[ -z $last ]] && continue
    runs=$((runs + $(sed 's/^#\([0-9]*\):.*/\1/' <<< "$last")))
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' <<< "$last")
    if [[ -z $coverage ]] || (($(awk '{print $2}' <<< "$cov") > $(awk '{print $2}' <<< "$coverage"))); then
      coverage=$cov
    fi
  done
}

started=$SECONDS
deadline=$((SECONDS + seconds))
max_runs=${QOR_FUZZ_RUNS:-0}
round=0
runs=0
while ((SECONDS < deadline - 5)); do
  left=$((deadline - SECONDS))
  ((left > job_seconds)) && left=$job_seconds
  round=$((round + 1))
  sources=("$work/corpus" "${seeds[@]}")
  round_options=()
  ((max_runs > 0)) && round_options=(-runs=$((max_runs - runs)))
  timeout --signal=INT --kill-after=30 "$((left + 30))" \
    "$build/fuzz/fuzz_$target" "${options[@]}" "${round_options[@]}" -max_total_time="$left" \
    "${sources[@]}" > /dev/null 2> "fuzz-$round.log" || true
  count_runs
  ((max_runs > 0 && runs >= max_runs)) && break
done
elapsed=$((SECONDS - started))
count_runs
# An out-of-memory report of this run that does not reproduce alone came
# from what earlier inputs left behind. A crash or a timeout that does not
# reproduce alone came from the state an earlier input of the same worker
# left (the HDF5 library, for one, corrupts its own heap on some crafted
# files without a report at the time): it is kept apart, in
# fuzz/findings/TARGET/not-alone/, and not counted as a finding.
dropped=0
apart=0
while IFS= read -r -d '' report; do
  if timeout 60 "$build/fuzz/fuzz_$target" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -timeout=10 -detect_leaks=0 "$report" > /dev/null 2>&1; then
    if [[ $(basename "$report") == oom-* ]]; then
      rm -f "$report"
      dropped=$((dropped + 1))
    else
      mkdir -p "$findings/not-alone"
      mv "$report" "$findings/not-alone/"
      apart=$((apart + 1))
    fi
  fi
done < <(find "$findings" -maxdepth 1 -type f \( -name 'oom-*' -o -name 'crash-*' -o -name 'timeout-*' \) \
  -newer "$work/.started" -print0 2> /dev/null)
found=$(find "$findings" -maxdepth 1 -type f | wc -l)
echo "$target: $runs executions in ${elapsed} s on $workers workers," \
  "${coverage:-no coverage line}, $((found - before)) new finding(s)" \
  "($found in fuzz/findings/$target; $dropped out-of-memory report(s) not reproducible alone," \
  "$apart crash or timeout report(s) not reproducible alone kept in not-alone/)"
((found == 0))
