#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each one for a while
# on a scratch copy of its seed corpus (fuzz/corpus/<target>/, never changed
# here).
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Default: 12 seconds for every target. The targets run side by side, as
# many at a time as there are processors (FUZZ_JOBS to choose), each a
# single process on a processor of its own, so each gets its seconds whole. Any crash, sanitizer report, leak,
# timeout or out-of-memory fails the script (exit status 1); the input that
# caused it is kept under build-fuzz/artifacts/ and printed with the command
# that replays it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

segundos=${1:-12}
shift || true
if ! [[ $segundos =~ ^[0-9]+$ ]] || [ "$segundos" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [target...]" >&2
  exit 2
fi

# ---- Packages: clang with libFuzzer and the sanitizer runtimes, and what the
# top-level configure needs. apt only runs when something is missing.
packages=(clang libclang-rt-14-dev cmake ninja-build libopencv-dev libx11-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "fuzz: missing packages (${missing[*]}) and neither root nor sudo" >&2
      exit 1
    fi
  fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- Build.
build="$root/build-fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DTOLVENAR_TESTS=OFF -DTOLVENAR_BENCH=OFF -DTOLVENAR_SANITIZE=OFF -DTOLVENAR_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all

# ---- Targets.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do
    t=$(basename "$src" .cpp)
    targets+=("$t")
  done
fi

# Scratch space in memory when there is some: the list target writes its
# printer file with O_SYNC, one byte at a time, which a disk makes very slow.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/tolvenar-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"

# Sanitizer defaults, unless the caller chose its own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-"detect_leaks=1:print_stacktrace=1"}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-"halt_on_error=1:print_stacktrace=1"}

jobs=${FUZZ_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then jobs=1; fi

# Runs target $1 for the given seconds in its scratch folder; its exit
# status goes to the folder's "rc".
run_target() {
  local t=$1 dir=$work/$1 rc
  set +e
  (cd "$dir" && TMPDIR="$dir/tmp" "$build/fuzz/fuzz_$t" -max_total_time="$segundos" -timeout=10 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" corpus </dev/null \
    >"$dir/log" 2>&1)
  rc=$?
  set -e
  echo "$rc" >"$dir/rc"
}

falhas=()
running=()
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "fuzz: no target $t (fuzz/$t.cpp)" >&2
    falhas+=("$t")
    continue
  fi
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  if [ -d "fuzz/corpus/$t" ]; then cp -R "fuzz/corpus/$t/." "$dir/corpus/"; fi
  echo "fuzz: $t for ${segundos}s"
  run_target "$t" &
  running+=($!)
  if [ ${#running[@]} -ge "$jobs" ]; then
    wait "${running[0]}" || true
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do wait "$pid" || true; done

for t in "${targets[@]}"; do
  dir="$work/$t"
  [ -f "$dir/rc" ] || continue
  rc=$(cat "$dir/rc")
  log="$dir/log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t passed (${execs:-?} runs)"
    continue
  fi
  falhas+=("$t")
  echo "fuzz: $t FAILED (exit status $rc)" >&2
  grep -E '^(==[0-9]+==|SUMMARY|.*runtime error)' "$log" | head -n 5 >&2 || true
  tail -n 40 "$log" >&2
  for a in "$dir/artifacts"/*; do
    [ -e "$a" ] || continue
    kept="$artifacts/$t-$(basename "$a")"
    cp "$a" "$kept"
    echo "fuzz: reproducer $kept ($(stat -c %s "$kept") bytes):" >&2
    od -A d -c "$kept" | head -n 20 >&2
    echo "fuzz: replay with: $build/fuzz/fuzz_$t $kept" >&2
  done
done

if [ ${#falhas[@]} -gt 0 ]; then
  echo "fuzz: failed: ${falhas[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
