#!/usr/bin/env bash
# Every benchmark figure of the terminal, each beside its reference measured
# in the same run: idle CPU of each waiting screen (against a waitKey(0)
# process), click-to-screen latency, start-up time, and a transaction on
# registers of 1,000 to 1,000,000 lines (against copying the register twice
# with fsync). Builds the Release binaries into build/ first.
#
#   bash bench/todos.sh [seconds-per-screen]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh"
cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENAR_TESTS=OFF -DTOLVENAR_BENCH=ON >/dev/null
cmake --build "$src/build" >/dev/null
echo "== ecras (Xvfb 1024x768 + openbox) =="
bash "$src/bench/ecra.sh" "$src/build" "${1:-20}" 2>&1 | grep -v '^QStandardPaths'
echo "== transacao no registo =="
"$src/build/registo_bench"
echo "== diario de operacoes =="
"$src/build/diario_bench"
echo "== selo do diario =="
"$src/build/selo_bench"
echo "== pergunta de estado a impressora =="
"$src/build/estado_impressora_bench"
echo "== nomes com acentos no ecra do valor =="
"$src/build/nomes_bench"
echo "== ecra do valor num registo de 100 000 linhas =="
bash "$src/bench/valor_100k.sh" "$src/build" 2>&1 | grep -v '^QStandardPaths'
