#!/usr/bin/env bash
# The layers of src/, bottom to top, and the rule that a source includes only
# from its own layer and below. Prints every include that goes up and fails
# when there is one; the build runs it (target "camadas").
#
#   platform  window toolkit, serial port, console, files, working-folder lock
#   funcoes   funcoes.h/.cpp: the globals the terminal shares by design (the
#             port's handle and settings, the pictures, the fonts, the
#             numbers typed); it reads platform's serial types, and nothing
#             in platform reads it
#   printer   ESC/POS bytes and the port
#   register  records, passes, commit, list export, name search (no window,
#             no printer)
#   recibos   what goes on paper: receipts, the printed list, the day close
#   ui        drawing kit, rectangle tables, click callbacks, screen-loop
#             pieces (no printer, no paper)
#   screens   card entry, verification and registration, amount, keyboard,
#             search result, the printer's word on screen
#   shell     start-up, configuration, menu
#   main.cpp  the entry point
#
# Side by side on one rank, and blind to each other: printer and register;
# recibos and ui. Tests (*_test.cpp) follow the same rule; they may also
# include test support ("support/...") and the tools' library (the other
# headers without a folder). The register ends no process: a console::stop
# or exit call in src/register (outside its tests) fails the check as such
# an include does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../src"

# The layer of a source or an include: its folder, or funcoes for
# funcoes.h and funcoes.cpp.
camada() {
  case "$1" in
    funcoes.h | funcoes.cpp) echo funcoes ;;
    *) echo "${1%%/*}" ;;
  esac
}

nivel() {
  case "$1" in
    platform) echo 1 ;;
    funcoes) echo 2 ;;
    printer | register) echo 3 ;;
    recibos | ui) echo 4 ;;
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
  dono=$(camada "$f")
  n_dono=$(nivel "$dono")
  while IFS= read -r inc; do
    if $teste; then
      case "$inc" in funcoes.h | support/* | */*) ;; *) continue ;; esac
      case "$inc" in support/*) continue ;; esac
    fi
    alvo=$(camada "$inc")
    n_alvo=$(nivel "$alvo")
    if [ "$n_alvo" -eq 99 ]; then
      echo "camadas: $f includes \"$inc\", which is in no layer" >&2
      falhas=$((falhas + 1))
    elif [ "$n_alvo" -gt "$n_dono" ]; then
      echo "camadas: $f ($dono) includes \"$inc\" ($alvo), a higher layer" >&2
      falhas=$((falhas + 1))
    elif [ "$n_alvo" -eq "$n_dono" ] && [ "$alvo" != "$dono" ]; then
      echo "camadas: $f ($dono) includes \"$inc\" ($alvo), a layer beside its own" >&2
      falhas=$((falhas + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##' | sort)

# The register reports its failures and never ends the process: the screens
# or the shell stop with the message. A call that ends it there is a fault
# like an include that goes up (its tests, which run the stop in a child,
# aside).
while IFS=: read -r f n _; do
  echo "camadas: $f:$n ends the process (console::stop or exit); the register returns its failures" >&2
  falhas=$((falhas + 1))
done < <(grep -nE 'console::stop|(^|[^_[:alnum:]])(std::)?_?[eE]xit\(' --include='*.cpp' --include='*.h' -r register |
  grep -vE '^[^:]*_test\.cpp:|^[^:]*:[0-9]+:[[:space:]]*//' || true)

if [ "$falhas" -gt 0 ]; then
  echo "camadas: $falhas fault(s) against the layers" >&2
  exit 1
fi
