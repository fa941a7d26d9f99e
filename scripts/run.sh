#!/usr/bin/env bash
# Builds the program on a fresh machine and runs it: scripts/run.sh [ARGS...]
# Without arguments it prints the attached external drives (--list). Only
# what runs is built: the program, its application and ICU modules, the scan
# helper and the string tables; scripts/test.sh adds the tests and the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run >&2
options=()
# A fresh tree gets no tests, benchmarks or fuzzers (their packages may be
# missing); an existing one keeps what it was configured with.
[ -e build/CMakeCache.txt ] || options=(-DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF)
# Configured for /usr, as the Debian package is.
options+=(-DCMAKE_INSTALL_PREFIX=/usr)
scripts/build.sh build --target program "${options[@]}" >&2
[ $# -eq 0 ] && set -- --list
echo "running vantrel $*…" >&2
exec build/bin/vantrel "$@"
