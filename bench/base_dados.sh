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
#   bash bench/base_dados.sh [build-dir] prazos
#
# "prazos": the deadlines' figures instead (base_dados_bench prazos): their
# cost on a credit's statements (median of 1,000 beside plain blocking
# calls), how long "Sem ligacao ao servidor" takes with the backend stopped
# and, as root with network namespaces, with the server's machine
# unreachable: a namespace of its own holds an address (10.254.71.2) that
# forwards to the server's socket (bench/reencaminhar.py); "unreachable" is
# its address taken away, so packets are lost with no answer. Nothing leaves
# the machine.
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
if [ "${2:-}" = prazos ]; then
  texto=""
  if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && ip netns add "tvbd$$" 2>/dev/null; then
    ns=tvbd$$ fora=tva$$ dentro=tvb$$
    terminar_rede() {
      [ -n "${reenc:-}" ] && kill "$reenc" 2>/dev/null || true
      ip link del "$fora" 2>/dev/null || true
      ip netns del "$ns" 2>/dev/null || true
    }
    trap 'terminar_rede; terminar' EXIT
    ip link add "$fora" type veth peer name "$dentro"
    ip link set "$dentro" netns "$ns"
    ip addr add 10.254.71.1/30 dev "$fora"
    ip link set "$fora" up
    ip netns exec "$ns" ip addr add 10.254.71.2/30 dev "$dentro"
    ip netns exec "$ns" ip link set "$dentro" up
    ip netns exec "$ns" python3 "$src/bench/reencaminhar.py" 10.254.71.2 5432 "$PGHOST/.s.PGSQL.$PGPORT" &
    reenc=$!
    sleep 1
    senha=$(sed -n '1s/.*://p' "$PGPASSFILE")
    texto="host=10.254.71.2 port=5432 dbname=tolvenar user=tolvenar password=$senha"
    # The address leaves the namespace: frames still reach it (this side
    # knows its link address) and are dropped there without a word, as a
    # machine that died or a cable cut further on.
    export TV_CORTAR="ip netns exec $ns ip addr del 10.254.71.2/30 dev $dentro"
    export TV_REPOR="ip netns exec $ns ip addr add 10.254.71.2/30 dev $dentro"
  else
    echo "(sem namespaces de rede: sem o numero da maquina inalcancavel)"
  fi
  "$build/base_dados_bench" prazos ${texto:+"$texto"}
  exit 0
fi
mkdir "$raiz/ficheiros"
"$build/base_dados_bench" "$raiz/ficheiros"
