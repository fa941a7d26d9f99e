#!/usr/bin/env bash
# Builds the program on a fresh machine and runs it: scripts/run.sh [ARGS...]
# Without arguments it prints the attached external drives (--list).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null
[ $# -eq 0 ] && set -- --list
exec build/bin/vantrel "$@"
