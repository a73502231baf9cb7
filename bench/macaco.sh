#!/usr/bin/env bash
# The long monkey run: random presses and keys on every screen for about ten
# minutes (by step count) under the sanitizers.
#   bash bench/macaco.sh [asan-build-dir] [steps]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build-asan}" && pwd)
export TOLVENAR_MACACO_PASSOS=${2:-150000}
cd "$build"
time ./unit_tests --gtest_filter='*Macaco*'
