#!/usr/bin/env bash
# The Debian package, as a shop gets it.
#
#   pacote_test.sh construir PACOTE_BUILD
#     builds it with scripts/pacote.sh into the folder PACOTE_BUILD (Release,
#     the shipped binaries only) and checks its files, its dependencies
#     (those dpkg-shlibdeps reads from the binaries, and never a compiler,
#     a test tool or Xvfb) and that lintian reports no error;
#   pacote_test.sh instalar PACOTE_BUILD BUILD
#     installs that same package with apt-get (as root, or through sudo),
#     makes a shop folder with the installed tolvenar_loja, runs a whole
#     shift on the installed /usr/bin/tolvenar under Xvfb by real clicks
#     (register, receipts and journal byte for byte; lib.sh's e2e_shift,
#     with print_tables, pty_capture and receipt_png from BUILD), then
#     upgrades to a newer version, removes and purges the package: the shop
#     folder and its copies stay byte for byte.
#
# The install changes the machine: one run at a time on it (a lock in
# /tmp), and the package is purged at the end.
set -uo pipefail
aqui=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
raiz=$(cd "$aqui/../.." && pwd)
modo=${1:-}
pacote_build=${2:-}
[ -n "$modo" ] && [ -n "$pacote_build" ] || {
  echo "usage: $0 construir|instalar PACOTE_BUILD [BUILD]" >&2
  exit 2
}

falha() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files the package installs, besides its folders.
ficheiros_esperados() {
  printf '%s\n' \
    ./usr/bin/tolvenar ./usr/bin/tolvenar_base ./usr/bin/tolvenar_loja \
    ./usr/share/applications/tolvenar.desktop \
    ./usr/share/doc/tolvenar/README.md ./usr/share/doc/tolvenar/changelog.gz ./usr/share/doc/tolvenar/copyright \
    ./usr/share/icons/hicolor/64x64/apps/tolvenar.png \
    ./usr/share/man/man1/tolvenar.1.gz ./usr/share/man/man1/tolvenar_base.1.gz ./usr/share/man/man1/tolvenar_loja.1.gz
  (cd "$raiz" && find docs -type f | sed 's|^|./usr/share/doc/tolvenar/|')
  (cd "$raiz/img" && find . -name '*.dll' -type f | sed 's|^\./|./usr/share/tolvenar/img/|')
}

construir() {
  local deb
  deb=$(bash "$raiz/scripts/pacote.sh" "$pacote_build" | tail -n 1)
  [ -f "$deb" ] || falha "scripts/pacote.sh printed no package path (got: $deb)"
  case $(basename "$deb") in
    tolvenar_*_amd64.deb) ;;
    *) falha "package name $(basename "$deb")" ;;
  esac
  echo "package: $deb ($(stat -c %s "$deb") bytes)"

  # Its files, exactly.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort >"$pacote_build/ficheiros.got"
  ficheiros_esperados | LC_ALL=C sort >"$pacote_build/ficheiros.want"
  diff "$pacote_build/ficheiros.want" "$pacote_build/ficheiros.got" >&2 || falha "the package's files differ"
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' || falha "files not owned by root"

  # Its dependencies: what dpkg-shlibdeps reads from the three binaries,
  # nothing typed by hand, nothing for building or testing.
  local x=$pacote_build/extraido
  rm -rf "$x"
  dpkg-deb -x "$deb" "$x"
  local depende calculado
  depende=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depende"
  mkdir -p "$x/debian"
  calculado=$(cd "$x" && : >debian/control &&
    dpkg-shlibdeps -O usr/bin/tolvenar usr/bin/tolvenar_base usr/bin/tolvenar_loja 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  [ "$depende" = "$calculado" ] || falha "Depends is not what dpkg-shlibdeps computes: $calculado"
  local p
  for p in libopencv-highgui libopencv-imgcodecs libpq5 libssl3 libx11-6 libstdc++6; do
    grep -q "$p" <<<"$depende" || falha "no $p among the dependencies"
  done
  for p in gcc g++ clang cmake ninja xvfb xdotool openbox libgtest libgmock libbenchmark imagemagick lintian; do
    grep -q -i -w -- "$p" <<<"$depende" && falha "$p among the dependencies"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^project(tolvenar VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")" ] ||
    falha "the version is not the project's"
  # No maintainer scripts: installing, upgrading, removing and purging touch
  # only the package's own files.
  dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' && falha "maintainer scripts"

  # lintian: no error (warnings and notes are printed).
  local veredicto=$pacote_build/lintian.txt status=0
  lintian --fail-on error "$deb" >"$veredicto" 2>&1 || status=$?
  cat "$veredicto"
  [ "$status" -eq 0 ] && ! grep -q '^E: ' "$veredicto" || falha "lintian reports errors"
  echo "ok - package built: files, dependencies, lintian"
}

# Runs apt-get as root (directly or through sudo), waiting for the package
# database's lock if another install holds it.
como_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    falha "installing the package needs root or sudo"
  fi
}
apt_instalar() {
  como_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$@"
}

# Every file under folder $1 with its mode and SHA-256.
estado_pasta() {
  (cd "$1" && find . -printf '%p %m %y\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum)
}

instalar() {
  local build=${3:-}
  [ -n "$build" ] || falha "instalar needs the build folder (print_tables, pty_capture, receipt_png)"
  local deb
  deb=$(find "$pacote_build" -maxdepth 1 -name 'tolvenar_*_amd64.deb' | head -n 1)
  [ -f "$deb" ] || falha "no package in $pacote_build (the construir test makes it)"

  exec {trava}>"${TMPDIR:-/tmp}/tolvenar-pacote-teste.lock"
  flock "$trava"
  # shellcheck source=../e2e/lib.sh
  source "$raiz/tests/e2e/lib.sh"
  e2e_init /bin/true "$build"
  # shellcheck disable=SC2034 # read by lib.sh
  E2E_BIN=/usr/bin/tolvenar
  local purgar_no_fim=1
  trap 'e2e_cleanup; [ "$purgar_no_fim" = 1 ] && como_root dpkg --purge tolvenar >/dev/null 2>&1' EXIT

  apt_instalar "$(realpath "$deb")" >"$E2E_TMP/apt.log" 2>&1 || { cat "$E2E_TMP/apt.log" >&2; falha "apt-get install"; }
  local b
  for b in tolvenar tolvenar_base tolvenar_loja; do
    [ -x "/usr/bin/$b" ] || falha "/usr/bin/$b not installed"
    man -w "$b" >/dev/null 2>&1 || falha "no manual page for $b"
  done
  [ -f /usr/share/tolvenar/img/modo.dll ] || falha "no pictures in /usr/share/tolvenar/img"
  grep -q '^Exec=tolvenar_loja abrir$' /usr/share/applications/tolvenar.desktop || falha "desktop entry"

  e2e_start_x
  case_turno() {
    DIR=$(e2e_case_dir)
    WORK=$DIR/loja
    export XDG_CONFIG_HOME=$DIR/cfg
    /usr/bin/tolvenar_loja criar "$WORK" >"$DIR/criar.out" || e2e_fail "criar: $(cat "$DIR/criar.out")"
    # The installed pictures, byte for byte.
    local f
    for f in /usr/share/tolvenar/img/*.dll; do cmp "$f" "$WORK/img/$(basename "$f")" || e2e_fail "picture $f"; done
    # shellcheck disable=SC2034 # both read by lib.sh
    CAPTURE=$DIR/printer.bin
    # shellcheck disable=SC2034
    E2E_SHIFT_HEAD=$'Estado#Cartao#Saldo#Nome#\r\n'
    e2e_start_terminal
    e2e_shift
    e2e_expect_journal_dates "$WORK/$E2E_JOURNAL_NAME" 5
    e2e_shift_journal >"$DIR/journal.want"
    e2e_expect_journal "$WORK/$E2E_JOURNAL_NAME" "$DIR/journal.want" "the shift's journal"
    /usr/bin/tolvenar_loja copiar "$WORK" >/dev/null || e2e_fail "copiar"
    rm -f "$WORK/COM1"
    estado_pasta "$WORK" >"$E2E_TMP/loja.antes"
    echo "$WORK" >"$E2E_TMP/loja.pasta"
  }
  e2e_case "installed package: a shop folder by tolvenar_loja criar, a whole shift on /usr/bin/tolvenar" case_turno
  [ "$E2E_FAILED" -eq 0 ] || { e2e_finish; exit 1; }
  local loja
  loja=$(cat "$E2E_TMP/loja.pasta")

  # A newer version over it: the same package, its version raised.
  local novo=$E2E_TMP/novo
  dpkg-deb -R "$deb" "$novo"
  sed -i 's/^Version: \(.*\)$/Version: \1+1/' "$novo/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$novo" "$E2E_TMP/tolvenar_novo_amd64.deb" >/dev/null || falha "repacking"
  apt_instalar "$E2E_TMP/tolvenar_novo_amd64.deb" >"$E2E_TMP/apt.log" 2>&1 ||
    { cat "$E2E_TMP/apt.log" >&2; falha "upgrade"; }
  [ "$(dpkg-query -W -f='${Version}' tolvenar)" = "$(dpkg-deb -f "$deb" Version)+1" ] || falha "not upgraded"
  estado_pasta "$loja" | cmp -s - "$E2E_TMP/loja.antes" || falha "the upgrade changed the shop folder"
  como_root dpkg --remove tolvenar >/dev/null || falha "dpkg --remove"
  [ ! -e /usr/bin/tolvenar ] || falha "/usr/bin/tolvenar left after removal"
  estado_pasta "$loja" | cmp -s - "$E2E_TMP/loja.antes" || falha "the removal changed the shop folder"
  como_root dpkg --purge tolvenar >/dev/null || falha "dpkg --purge"
  purgar_no_fim=0
  estado_pasta "$loja" | cmp -s - "$E2E_TMP/loja.antes" || falha "the purge changed the shop folder"
  echo "ok - upgrade, removal and purge left the shop folder and its copy byte for byte"
  e2e_finish
}

case $modo in
  construir) construir ;;
  instalar) instalar "$@" ;;
  *) falha "unknown mode $modo" ;;
esac
