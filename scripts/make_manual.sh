#!/usr/bin/env bash
# Builds share/doc/quorvane_manual.pdf, the workbench's manual, from its
# groff source with groff's PDF device.
set -euo pipefail
cd "$(dirname "$0")/../share/doc"
groff -ms -Tpdf quorvane_manual.ms > quorvane_manual.pdf.tmp
mv quorvane_manual.pdf.tmp quorvane_manual.pdf
