#!/usr/bin/env bash
# Everything from a fresh machine to a tested build: packages, a release
# build with its tests, the Debian package (built twice, in two folders, to
# the same bytes; installed, run and removed again when run as root), a
# short run of each fuzzer, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# What compiles runs beside what mostly waits: the package builds while the
# release tests run, the fuzzers beside the sanitizer build. Within each
# tree, ctest runs tests side by side, except those that attach drives or
# start a desktop, which take turns (tests/CMakeLists.txt).
#
# Run as root, where every package the tests need is installed, a test that
# cannot run is a failure (VANTREL_NO_SKIPS=1); only what no installation
# gives (tests/support/Skips.h) may skip, and those skips are listed.
# The tools' output goes to logs in each build folder; a failing test shows its own.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

scripts/install-deps.sh

# The builds go through ccache (CMakeLists.txt). Paths are hashed relative
# to this checkout, so another clone of the same sources, later, finds what
# this one compiled; the cache is large enough for every tree.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
if [ "$(id -u)" -eq 0 ]; then
  export VANTREL_NO_SKIPS=1
fi
jobs=$(( $(nproc) + 1 ))

elapsed() { printf '%dm%02ds' $(( (SECONDS - started) / 60 )) $(( (SECONDS - started) % 60 )); }

run_tests() {  # run_tests DIR: the tree's tests, side by side where they may be
  echo "testing $1… ($(elapsed))"
  (cd "$1" && ctest --output-on-failure --timeout 300 -j "$jobs" --output-junit junit.xml)
}

# Configured for /usr, as the Debian package is (the install layout test follows it).
scripts/build.sh build -DVANTREL_TESTS=ON -DVANTREL_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr

# The package and its second build compile while the tests mostly wait.
# The second build leaves the compiler cache aside, so that it compiles
# every file again from its own folder: the bytes are compared, not copied.
echo "packaging, twice, beside the tests (build/logs/packaging.log)… ($(elapsed))"
(
  set -e
  nice -n 5 scripts/package.sh build
  echo "checking that the package builds reproducibly…"
  CCACHE_DISABLE=1 nice -n 5 scripts/reproducible-check.sh build build-reproduced
) >build/logs/packaging.log 2>&1 &
packaging=$!
tests_status=0
run_tests build || tests_status=$?
packaging_status=0
wait "$packaging" || packaging_status=$?
grep -E '^(same bytes|lintian)' build/logs/packaging.log || true
if [ "$packaging_status" -ne 0 ]; then
  echo "packaging failed; the last lines of build/logs/packaging.log:" >&2
  tail -n 40 build/logs/packaging.log >&2
  exit 1
fi
[ "$tests_status" -eq 0 ] || exit "$tests_status"
deb=$(ls "$PWD"/build/vantrel_*_"$(dpkg --print-architecture)".deb)
if [ "$(id -u)" -eq 0 ]; then
  echo "checking the package: installed with apt-get, run, removed… ($(elapsed))"
  scripts/package-check.sh "$deb"
else
  echo "package check skipped: installing a package needs root"
fi

echo "fuzzing beside the sanitizer build (build-fuzz/fuzz.log)… ($(elapsed))"
mkdir -p build-fuzz
scripts/fuzz.sh 10 >build-fuzz/fuzz.log 2>&1 &
fuzzing=$!
scripts/build.sh build-asan -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=OFF
fuzz_status=0
wait "$fuzzing" || fuzz_status=$?
cat build-fuzz/fuzz.log
[ "$fuzz_status" -eq 0 ] || exit "$fuzz_status"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan

strict=()
[ -n "${VANTREL_NO_SKIPS:-}" ] && strict=(--strict)
scripts/skipped-tests.py "${strict[@]}" build/junit.xml build-asan/junit.xml
echo "all done in $(elapsed)"
