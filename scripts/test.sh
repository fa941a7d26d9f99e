#!/usr/bin/env bash
# Everything from a fresh machine to a tested build: packages, a release
# build with its tests, the Debian package (built twice, in two folders, to
# the same bytes; installed, run and removed again when run as root), then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests that need root or loop devices say why they skip when they cannot
# run. Between the two, a short run of each fuzzer.
# The tools' output goes to logs in each build folder; a failing test shows its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Configured for /usr, as the Debian package is (the install layout test follows it).
scripts/build.sh build -DVANTREL_TESTS=ON -DVANTREL_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr
echo "testing build…"
(cd build && ctest --output-on-failure --timeout 300)

echo "packaging…"
deb=$(scripts/package.sh build | tail -n 1)
echo "checking that the package builds reproducibly…"
scripts/reproducible-check.sh build build-reproduced
if [ "$(id -u)" -eq 0 ]; then
  echo "checking the package: installed with apt-get, run, removed…"
  scripts/package-check.sh "$deb"
else
  echo "package check skipped: installing a package needs root"
fi

echo "fuzzing…"
scripts/fuzz.sh 10

scripts/build.sh build-asan -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "testing build-asan…"
(cd build-asan && ctest --output-on-failure --timeout 300)
