#!/usr/bin/env bash
# Builds the program on a fresh machine and runs it: scripts/run.sh [ARGS...]
# Without arguments it prints the attached external drives (--list).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
scripts/build.sh build >&2
[ $# -eq 0 ] && set -- --list
echo "running vantrel $*…" >&2
exec build/bin/vantrel "$@"
