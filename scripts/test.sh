#!/usr/bin/env bash
# Builds the terminal with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test: the unit tests and the end-to-end
# tests of the real binary under a private X server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVENAR_SANITIZE=ON -DTOLVENAR_TESTS=ON
cmake --build build-asan

# Any sanitizer finding fails the process that made it. Leaks inside Qt, X11
# and fontconfig (not ours) are listed in tests/lsan.supp.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# The fuzz targets, a short bounded run each (about 60 s in all).
bash scripts/fuzz.sh 12

# Every unit test is a process of its own (gtest_discover_tests) working in
# temporary directories of its own, so ctest runs them side by side; the
# end-to-end tests are RUN_SERIAL and run alone. The unit tests wait on
# forks, pseudo-terminals and file syncs as much as they compute, so two
# per core keep the processors busy.
ctest --test-dir build-asan --output-on-failure --parallel "$(($(nproc) * 2))"
