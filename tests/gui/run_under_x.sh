#!/usr/bin/env bash
# Runs a command in a virtual X display with a session bus of its own, the
# accessibility bridge loaded into GTK programs and a scratch HOME; the
# scratch folder (exported as QOR_GUI_SCRATCH) goes when the command ends.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qor_gui_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" QOR_GUI_SCRATCH="$scratch"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0 LC_ALL=C.UTF-8
# GTK and its modules keep allocations for the life of the process: a leak
# report of a GUI process says nothing about this code.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timeout --kill-after=10 300 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- "$@"
