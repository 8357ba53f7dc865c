#!/usr/bin/env bash
# The demo's chain (scripts/demo_chain.sh) with a quiet driver: -quiet
# leaves a few lines on the console, warnings only and each message once;
# -real-quiet leaves nothing. The chain's own judges still pass.
#
# usage: demo_chain_quiet.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/qor_demo_quiet_XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

for level in -quiet -real-quiet; do
  QOR_DEMO_DRIVER_OPTIONS=$level QOR_DEMO_DRIVER_OUT="$SCRATCH/console" \
    bash "$ROOT/scripts/demo_chain.sh" "$1" >"$SCRATCH/chain" 2>&1 || {
    cat "$SCRATCH/chain" "$SCRATCH/console"
    echo "demo_chain_quiet: the chain failed with $level"
    exit 1
  }
  lines=$(wc -l <"$SCRATCH/console")
  echo "$level: $lines lines"
  cat "$SCRATCH/console"
  if [[ $level == -real-quiet ]]; then
    [[ $lines -eq 0 ]] || { echo "demo_chain_quiet: -real-quiet printed $lines lines"; exit 1; }
    continue
  fi
  [[ $lines -le 20 ]] || { echo "demo_chain_quiet: -quiet printed $lines lines"; exit 1; }
  # Outside the warning frames only empty lines and the count of a repeat;
  # no message twice in a row.
  awk '
    /^\*\* Warning: \*+$/ { inside = 1; text = ""; next }
    /^\*\* End of warning \*\*$/ {
      inside = 0
      if (text == last) { print "repeated: " text; bad = 1 }
      last = text; next
    }
    inside { text = text $0 "\n"; next }
    /^$/ || /^\(The warning above came [0-9]+ more times?\.\)$/ { next }
    { print "not a warning: " $0; bad = 1 }
    END { exit bad }
  ' "$SCRATCH/console" || { echo "demo_chain_quiet: -quiet printed more than warnings"; exit 1; }
done
echo "demo_chain_quiet passed."
