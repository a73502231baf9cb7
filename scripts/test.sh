#!/usr/bin/env bash
# Builds the terminal with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test: the format check, the fuzz targets,
# the unit tests, the PostgreSQL tests and the end-to-end tests of the real
# binary under private X servers. Each stage says how long it took.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

inicio=$SECONDS
etapa_inicio=$SECONDS
etapa() { # name of the stage that just ended
  echo "test: $1 took $((SECONDS - etapa_inicio)) s"
  etapa_inicio=$SECONDS
}

bash scripts/install-deps.sh
etapa "install-deps"

# First, as it takes seconds: every C++ file as clang-format leaves it.
bash scripts/formato.sh
etapa "format check"

# The benchmarks are not built here: they run on a Release build (bench/).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVENAR_SANITIZE=ON -DTOLVENAR_TESTS=ON \
  -DTOLVENAR_BENCH=OFF
etapa "configure"
cmake --build build-asan
etapa "build"

# Any sanitizer finding fails the process that made it. Leaks inside Qt, X11
# and fontconfig (not ours) are listed in tests/lsan.supp.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# The fuzz targets, a short bounded run each (12 s, side by side).
bash scripts/fuzz.sh 12
etapa "fuzz build and run"

# Every unit test suite is a process of its own (cmake/gtest_suites.cmake)
# working in temporary directories of its own, and so is every end-to-end
# script (its own X display) and every PostgreSQL test (its own server):
# ctest runs them side by side, the end-to-end scripts first. They wait on forks,
# pseudo-terminals, file syncs and screens as much as they compute, so two
# per core keep the processors busy.
ctest --test-dir build-asan --output-on-failure --parallel "$(($(nproc) * 2))"
etapa "tests (ctest)"
echo "test: all passed in $((SECONDS - inicio)) s"
