#!/usr/bin/env bash
# The PostgreSQL register's figures, each beside its reference measured in
# the same run (bench/base_dados_bench.cpp): a transaction on the database
# against one on the register file at 100,000 and 1,000,000 customers, and
# two counters crediting one card together against one alone. Starts a
# private server in a temporary folder (scripts/pg_server.sh) and stops it
# at the end; the register files are made in that folder too, so both
# registers write to the same disk.
#
#   bash bench/base_dados.sh [build-dir]    (default: build; about 3 minutes)
#
# The build folder must hold base_dados_bench (built where libpq is found:
# cmake --build build --target base_dados_bench).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
[ -x "$build/base_dados_bench" ] ||
  { echo "base_dados.sh: no $build/base_dados_bench (cmake --build $build --target base_dados_bench)" >&2; exit 1; }

raiz=$(mktemp -d /tmp/tvbd-XXXXXX)
# The server may run as another user (as root, pg_server.sh runs it as its
# own): it must reach its folder inside this one.
chmod 0711 "$raiz"
terminar() {
  bash "$src/scripts/pg_server.sh" stop "$raiz/srv" || true
  rm -rf "$raiz"
}
trap terminar EXIT
bash "$src/scripts/pg_server.sh" start "$raiz/srv"
# shellcheck disable=SC1091
source "$raiz/srv/env"
unset PGPASSWORD PGSERVICE
echo "PostgreSQL $(psql -X -A -t -c 'SHOW server_version'), fsync $(psql -X -A -t -c 'SHOW fsync'),"\
" synchronous_commit $(psql -X -A -t -c 'SHOW synchronous_commit'); files and server on" \
  "$(df --output=fstype "$raiz" | tail -n 1)"
mkdir "$raiz/ficheiros"
"$build/base_dados_bench" "$raiz/ficheiros"
