#!/usr/bin/env bash
# Terrain and radiometric correction side by side with python3-sarsen on the
# scene of bench/rtc_bench.cpp (see bench/README.md):
#   scripts/rtc_bench_vs_sarsen.sh SIZE [DIR [RUNS]]
# SIZE is the side of the square slant-range image in pixels; DIR (default
# /tmp/rtc_vs_sarsen_SIZE) holds the scene, RUNS (default 3) pairs are timed,
# ours and the reference in turn, each under /usr/bin/time -v. Prints each
# run's wall time and peak resident size, the medians and their ratios, then
# the agreement of the two corrections. The scene is kept for a second look;
# remove DIR when done.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:?usage: scripts/rtc_bench_vs_sarsen.sh SIZE [DIR [RUNS]]}
dir=${2:-/tmp/rtc_vs_sarsen_$size}
runs=${3:-3}
if [[ ! -x build-bench/bench/rtc_bench ]]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON
fi
cmake --build build-bench -j "${QOR_BUILD_JOBS:-6}" --target rtc_bench
bench=$PWD/build-bench/bench/rtc_bench
[[ -f "$dir/scene.txt" ]] || "$bench" make "$size" "$dir"

# wall seconds and peak RSS (MiB) of one command, from /usr/bin/time -v
measure() {
  local log
  log=$(mktemp)
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || { cat "$log"; rm -f "$log"; return 1; }
  awk -F': ' '/Elapsed/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident/ { m = $2 / 1024 } END { printf "%.2f %.1f\n", s, m }' "$log"
  rm -f "$log"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_t=() ours_m=() peer_t=() peer_m=()
for ((i = 1; i <= runs; i++)); do
  read -r t m < <(measure "$bench" run "$dir")
  ours_t+=("$t") ours_m+=("$m")
  read -r t2 m2 < <(measure /usr/bin/python3 bench/rtc_sarsen_reference.py "$dir")
  peer_t+=("$t2") peer_m+=("$m2")
  echo "run $i: ours $t s $m MiB, sarsen $t2 s $m2 MiB"
done
ot=$(printf '%s\n' "${ours_t[@]}" | median) om=$(printf '%s\n' "${ours_m[@]}" | median)
pt=$(printf '%s\n' "${peer_t[@]}" | median) pm=$(printf '%s\n' "${peer_m[@]}" | median)
awk -v ot="$ot" -v om="$om" -v pt="$pt" -v pm="$pm" 'BEGIN {
  printf "median: ours %.2f s %.1f MiB, sarsen %.2f s %.1f MiB; ours/sarsen: time %.3f, peak RSS %.3f\n",
         ot, om, pt, pm, ot / pt, om / pm }'
"$bench" factors "$dir" 2
/usr/bin/python3 bench/rtc_compare.py "$dir"
