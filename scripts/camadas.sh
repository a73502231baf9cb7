#!/usr/bin/env bash
# The layers of src/, bottom to top, and the rule that a source includes only
# from its own layer and below. Prints every include that goes up and fails
# when there is one; the build runs it (target "camadas").
#
#   platform  window toolkit, serial port, console, files, working-folder lock
#   printer   ESC/POS bytes and the port
#   register  records, passes, commit, list export, name search (no window)
#   ui        drawing kit, rectangle tables, click callbacks, screen-loop pieces
#   screens   card entry, verification and registration, amount, keyboard,
#             search result
#   shell     start-up, configuration, menu
#   main.cpp  the entry point
#
# funcoes.h, the shared globals, counts as platform: it names the port's
# handle and the pictures' type, and every layer above reads it. Tests
# (*_test.cpp) follow the same rule; they may also include test support
# ("support/...") and the tools' library (headers without a folder).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../src"

nivel() {
  case "$1" in
    platform | funcoes.h | funcoes.cpp) echo 1 ;;
    printer) echo 2 ;;
    register) echo 3 ;;
    ui) echo 4 ;;
    screens) echo 5 ;;
    shell) echo 6 ;;
    main.cpp) echo 7 ;;
    *) echo 99 ;;
  esac
}

falhas=0
while IFS= read -r f; do
  teste=false
  case "$f" in *_test.cpp) teste=true ;; esac
  dono=${f%%/*}
  n_dono=$(nivel "$dono")
  while IFS= read -r inc; do
    if $teste; then
      case "$inc" in support/* | */*) ;; *) continue ;; esac
      case "$inc" in support/*) continue ;; esac
    fi
    alvo=${inc%%/*}
    n_alvo=$(nivel "$alvo")
    if [ "$n_alvo" -eq 99 ]; then
      echo "camadas: $f includes \"$inc\", which is in no layer" >&2
      falhas=$((falhas + 1))
    elif [ "$n_alvo" -gt "$n_dono" ]; then
      echo "camadas: $f ($dono) includes \"$inc\" ($alvo), a higher layer" >&2
      falhas=$((falhas + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##' | sort)

if [ "$falhas" -gt 0 ]; then
  echo "camadas: $falhas include(s) against the layers" >&2
  exit 1
fi
