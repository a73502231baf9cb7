#!/usr/bin/env bash
# Card reader speed: how many card strings the reader mode of the real
# terminal loses when a reader types fast.
#
#   bash bench/leitor.sh [build-dir|tolvenar] [strings-per-delay] [delay-ms ...]
#
# Defaults: build/, 100 strings, delays 1 and 0 ms (0: xdotool type --delay
# 0, no pause at all between key strokes; USB readers type a character every
# 1 to 2 ms). Runs under a private Xvfb+openbox display (tests/e2e/lib.sh).
# A card reader types into the main window as a keyboard does: a leading
# character, the digits, "_" and one more key. For each delay, each string
# is a random 8-digit number typed by xdotool with that delay between key
# strokes into a fresh terminal (the reader mode ends the program after one
# card): keypad, back to the menu, the reader button, a second's pause, then
# ";NNNNNNNN_x". A string is lost when the terminal shows no number within
# a few seconds (the "_" or the last key got lost, so it still waits), or
# shows another number than the one typed (a digit or the leading character
# got lost), or does not end after showing it. The number shown is read back
# from a screenshot of the number field: the terminal draws it in a Hershey
# font whose digits all have the same advance, so the field cuts into one
# cell per digit, and each cell is matched against digit templates taken
# from two slow strings first (12345678 and 90123456, 60 ms per key).
#
# Two kinds of reader, one after the other on the same display: one that
# types "_" with Shift, as a reader with the ordinary key map does, and one
# that types it without (the bench gives the display a key map whose minus
# key yields "_" unshifted). With Shift, the Shift press must not count as
# a character of the card: an 8-digit string holding 9 characters would be
# refused. LEITOR_SHIFT=1 measures only the first kind, LEITOR_SHIFT=0 only
# the second.
#
# Prints, per kind and delay, 'delay N ms, "_" with Shift: X/100 lost' (or
# "without Shift"), and per kind the fastest delay from which on, up to the
# slowest tried, none was lost. Figures only: nothing here passes or fails.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arg=${1:-$ROOT/build}
if [ -d "$arg" ]; then
  BIN=$arg/tolvenar
  BUILD=$arg
else
  BIN=$arg
  BUILD=$(dirname "$arg")
fi
N=${2:-100}
shift $(($# < 2 ? $# : 2))
DELAYS=("$@")
[ ${#DELAYS[@]} -gt 0 ] || DELAYS=(1 0)
CAL_DELAY=60
case ${LEITOR_SHIFT:-both} in
  1) KINDS=(shift) ;;
  0) KINDS=(plain) ;;
  *) KINDS=(shift plain) ;;
esac

source "$ROOT/tests/e2e/lib.sh"
e2e_init "$BIN" "$BUILD"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}
e2e_start_x

# Gives the display a key map with "_" on the minus key without Shift, "-"
# with it: xdotool then types "_" without Shift.
underscore_without_shift() {
  xkbcomp -xkb "$DISPLAY" "$E2E_TMP/keymap.xkb" 2>/dev/null &&
    sed -E 's/(key <AE11> \{ *\[ *)minus, *underscore/\1underscore, minus/' \
      "$E2E_TMP/keymap.xkb" >"$E2E_TMP/keymap-underscore.xkb" &&
    xkbcomp -w 0 "$E2E_TMP/keymap-underscore.xkb" "$DISPLAY" 2>/dev/null &&
    xkbcomp -xkb "$DISPLAY" "$E2E_TMP/keymap-now.xkb" 2>/dev/null &&
    grep -q -E 'key <AE11> \{ *\[ *underscore,' "$E2E_TMP/keymap-now.xkb" ||
    { echo "cannot put \"_\" on a key without Shift (xkbcomp)" >&2; exit 2; }
}

# Whether xdotool types "_" with Shift on the display now.
underscore_needs_shift() {
  xkbcomp -xkb "$DISPLAY" - 2>/dev/null | grep -q -E 'key <AE11> \{ *\[ *minus, *underscore'
}

# From the terminal's tables (tools/print_tables.cpp, loaded by e2e_init).
KEYPAD_BACK=("$TECLADO_VOLTAR_X" "$TECLADO_VOLTAR_Y")
MENU_READER=("$MENU_LEITOR_X" "$MENU_LEITOR_Y")
read -r -a READER_FIELD <<<"$LEITOR_NUMERO_RECT"
ORANGE=$E2E_ORANGE
# Seconds a string may take after the typing before it counts as lost.
WAIT_SHOWN=6
WAIT_END=8
# Seconds between the reader prompt on the screen and the card.
SETTLE=1

WORK=$(e2e_make_workdir) || exit 2
e2e_write_config "$WORK" 1 COM1 9600 5
: >"$WORK/COM1" # a plain file takes the drawer kick

DECODER=$E2E_TMP/ler_numero.py
cat >"$DECODER" <<'PY'
"""Reads the number drawn in a screenshot of the reader's number field.

calibrate A.png B.png CAL  A shows 12345678, B shows 90123456: finds the
                           digit cells and keeps one mask per digit in CAL.
decode SHOT.png CAL        prints the digits read (one "?" for a cell that
                           matches no template well) and the worst distance.
"""
import json
import subprocess
import sys

# The colour rule, made a function once: evaluating it afresh at every pixel
# takes seconds per picture.
RULE = eval("lambda r, g, b: (" + sys.argv[-1] + ")")


def mask(path):
    w, h = map(int, subprocess.check_output(
        ["identify", "-format", "%w %h", "png:" + path]).split())
    d = subprocess.check_output(["convert", "png:" + path, "-depth", "8", "rgb:-"])
    m = [[False] * w for _ in range(h)]
    for i in range(0, len(d) - 2, 3):
        p = i // 3
        m[p // w][p % w] = bool(RULE(d[i], d[i + 1], d[i + 2]))
    return m


def glyphs(m):
    """Column runs with ink, runs less than 5 columns apart joined (a thin
    stroke can leave a gap inside a glyph; glyphs stand further apart)."""
    w = len(m[0])
    cols = [any(row[x] for row in m) for x in range(w)] + [False]
    out, start = [], None
    for x, c in enumerate(cols):
        if c and start is None:
            start = x
        elif not c and start is not None:
            if out and start - out[-1][1] <= 5:
                out[-1] = (out[-1][0], x - 1)
            else:
                out.append((start, x - 1))
            start = None
    return out


def cell(m, x0, width):
    x0 = max(0, x0)
    return [(row[x0:x0 + width] + [False] * width)[:width] for row in m]


def distance(a, b):
    return sum(1 for ra, rb in zip(a, b) for x, y in zip(ra, rb) if x != y)


def flat(c):
    return sum(1 for row in c for v in row if v)


def decode(m, cal):
    digits, worst = "", 0
    k = 0
    while True:
        x0 = round(cal["c0"] + k * cal["pitch"])
        if x0 + cal["width"] > len(m[0]):
            break
        if flat(cell(m, x0, cal["width"])) == 0:
            break
        # The cell's place is known to a pixel or two: take the best match
        # over small shifts.
        dist, best = min((distance(cell(m, x0 + dx, cal["width"]), t), d)
                         for d, t in cal["templates"].items() for dx in range(-2, 3))
        worst = max(worst, dist)
        digits += best if dist <= flat(cal["templates"][best]) // 4 else "?"
        k += 1
    return digits, worst


def main():
    if sys.argv[1] == "calibrate":
        a, b = mask(sys.argv[2]), mask(sys.argv[3])
        ra = glyphs(a)
        if len(ra) != 8:
            sys.exit("calibration: %d glyphs in the first string, expected 8" % len(ra))
        centre = [(s + e) / 2 for s, e in ra]
        pitch = (centre[7] - centre[1]) / 6
        c0 = centre[0] - pitch / 2
        width = round(pitch)
        cal = {"c0": c0, "pitch": pitch, "width": width, "templates": {}}
        for k, d in enumerate("12345678"):
            cal["templates"][d] = cell(a, round(c0 + k * pitch), width)
        for k, d in enumerate("90"):
            cal["templates"][d] = cell(b, round(c0 + k * pitch), width)
        got_a, worst_a = decode(a, cal)
        got_b, worst_b = decode(b, cal)
        if got_a != "12345678" or got_b != "90123456":
            sys.exit("calibration: read back %s and %s" % (got_a, got_b))
        json.dump(cal, open(sys.argv[4], "w"))
        print("cells from x %.1f, %.2f px apart; read back 12345678 and 90123456 "
              "(worst distances %d and %d px)" % (c0, pitch, worst_a, worst_b))
    else:
        cal = json.load(open(sys.argv[3]))
        digits, worst = decode(mask(sys.argv[2]), cal)
        print(digits, worst)


main()
PY

log() { printf '%s\n' "$*" >&2; }

# True when the PNG file $1 holds a pixel of the colour rule $2 (as
# e2e_count_pixels, but stopping at the first: the number field is polled).
has_pixel() {
  convert "png:$1" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
rule = eval("lambda r, g, b: (" + sys.argv[1] + ")")
d = sys.stdin.buffer.read()
sys.exit(0 if any(rule(d[i], d[i + 1], d[i + 2]) for i in range(0, len(d) - 2, 3)) else 1)' "$2"
}

# Starts a fresh terminal, brings the reader prompt up and types the card
# string for the number $2 with $1 ms between key strokes. Saves the number
# field as the terminal shows it into $3. Prints one line: "shown", "none"
# (no number within $WAIT_SHOWN s), "stuck" (shown, but no end), "status N"
# (ended with another status than 1), or "setup ..." (the prompt never came:
# not a reader figure). Runs in a subshell: e2e_fail ends only it, and the
# terminal is ended with it.
one_string() (
  # shellcheck disable=SC2034 # read by e2e_track and e2e_kill_tracked
  E2E_PIDS=()
  trap e2e_kill_tracked EXIT
  local delay=$1 number=$2 shot=$3
  e2e_fail() { echo "setup $*"; exit 0; }
  e2e_start_app "$WORK" null 2>/dev/null
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] || e2e_fail "no window"
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" || e2e_fail "not full screen"
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "no keypad"
  # Each button is pressed again only when its screen did not come within
  # 5 s (a press on the keypad now and then falls in the moment its idle
  # window is being replaced).
  local deadline=$((SECONDS + E2E_T_STEP))
  while :; do
    e2e_click "${KEYPAD_BACK[@]}" || true
    e2e_wait_until 5 e2e_screen_shows "$E2E_MAIN" "$WORK/img/modo.dll" "$WORK/img/teclado.dll" && break
    [ "$SECONDS" -lt "$deadline" ] && e2e_running || e2e_fail "no menu"
  done
  deadline=$((SECONDS + E2E_T_STEP))
  while :; do
    e2e_click "${MENU_READER[@]}" || true
    e2e_wait_until 5 e2e_screen_shows "$E2E_MAIN" "$WORK/img/cartao.dll" "$WORK/img/modo.dll" && break
    [ "$SECONDS" -lt "$deadline" ] && e2e_running || e2e_fail "no reader prompt"
  done
  local id
  id=$(e2e_window_id "$E2E_MAIN")
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] ||
    timeout 10 xdotool windowactivate --sync "$id" >/dev/null 2>&1 || e2e_fail "no focus"
  # The card comes a moment after the prompt, as at a counter. (The terminal
  # watches the window's keys before it draws the prompt; a terminal
  # without the key queue would get the keys passed before it reached its
  # key loop as one, HighGUI keeping the last key only, and that is no
  # matter of typing speed.)
  sleep "$SETTLE"
  timeout 30 xdotool type --delay "$delay" ";${number}_x" || e2e_fail "xdotool type failed"
  local seen=0
  deadline=$((SECONDS + WAIT_SHOWN))
  while e2e_running && [ "$SECONDS" -lt "$deadline" ]; do
    if e2e_region_shot "$E2E_MAIN" "${READER_FIELD[@]}" "$shot.tmp.png" &&
      has_pixel "$shot.tmp.png" "$ORANGE"; then
      mv "$shot.tmp.png" "$shot"
      seen=1
      break
    fi
  done
  if [ "$seen" -eq 0 ]; then
    timeout 10 import -window root "png:$shot.screen.png" 2>/dev/null || true
    if e2e_running; then echo none; else echo "ended without showing a number, status $(e2e_wait_exit 1; echo "$APP_STATUS")"; fi
    return
  fi
  if ! e2e_wait_exit "$WAIT_END"; then
    echo stuck
    return
  fi
  [ "$APP_STATUS" -eq 1 ] && echo shown || echo "status $APP_STATUS"
)

random_number() {
  # 8 digits, the first not 0 (a leading 0 is not drawn).
  printf '%d%07d\n' $((RANDOM % 9 + 1)) $(((RANDOM * 32768 + RANDOM) % 10000000))
}

# ---------------------------------------------------------------------------

# Measures every delay for the kind of reader the display's key map makes
# ("with" or "without" Shift). Sets LOST[kind,delay].
declare -A LOST
measure() {
  local kind=$1 delay lost setup started i number shot r got
  for delay in "${DELAYS[@]}"; do
    lost=0
    setup=0
    started=$SECONDS
    i=0
    while [ "$i" -lt "$N" ]; do
      number=$(random_number)
      shot=$E2E_TMP/shot-$kind-$delay-$i.png
      r=$(one_string "$delay" "$number" "$shot")
      case $r in
        setup*)
          # Not a reader figure: the string is tried again with a new number.
          setup=$((setup + 1))
          log "  $delay ms: $r"
          [ "$setup" -lt 5 ] || { log "too many set-up failures"; E2E_FAILED=1; exit 1; }
          continue
          ;;
        shown)
          read -r got _ < <(python3 "$DECODER" decode "$shot" "$CAL" "$ORANGE")
          if [ "$got" != "$number" ]; then
            lost=$((lost + 1))
            log "  $delay ms: typed $number, shown ${got:-nothing readable} (field: $shot)"
            # shellcheck disable=SC2034 # read by e2e_cleanup
            E2E_FAILED=1 # keeps the files
          else
            rm -f "$shot"
          fi
          ;;
        none)
          lost=$((lost + 1))
          log "  $delay ms: typed $number, no number shown within $WAIT_SHOWN s, still waiting (screen: $shot.screen.png)"
          # shellcheck disable=SC2034 # read by e2e_cleanup
          E2E_FAILED=1 # keeps the files
          ;;
        *)
          lost=$((lost + 1))
          log "  $delay ms: typed $number: $r"
          ;;
      esac
      i=$((i + 1))
    done
    LOST[$kind,$delay]=$lost
    echo "delay $delay ms, \"_\" $kind Shift: $lost/$N lost ($((SECONDS - started)) s)"
  done
  # The fastest delay from which on, up to the slowest, no string was lost.
  local best=
  for delay in $(printf '%s\n' "${DELAYS[@]}" | sort -rn); do
    [ "${LOST[$kind,$delay]}" -eq 0 ] || break
    best=$delay
  done
  if [ -n "$best" ]; then
    echo "\"_\" $kind Shift, fastest without loss: $best ms per character ($N strings of 8 digits)"
  else
    echo "\"_\" $kind Shift: no delay without loss"
  fi
}

log "tolvenar: $BIN"
log "calibration: 12345678 and 90123456 at $CAL_DELAY ms per key"
CAL=$E2E_TMP/calibration.json
for n in 12345678 90123456; do
  r=$(one_string "$CAL_DELAY" "$n" "$E2E_TMP/cal-$n.png")
  [ "$r" = shown ] || { log "calibration string $n: $r"; E2E_FAILED=1; exit 1; }
done
python3 "$DECODER" calibrate "$E2E_TMP/cal-12345678.png" "$E2E_TMP/cal-90123456.png" "$CAL" "$ORANGE" >&2 ||
  { E2E_FAILED=1; exit 1; }

for kind in "${KINDS[@]}"; do
  if [ "$kind" = shift ]; then
    # The display's own key map, untouched so far.
    underscore_needs_shift || { echo "the display's key map types \"_\" without Shift" >&2; exit 2; }
    log "\"_\" typed with Shift (the ordinary key map)"
    measure with
  else
    underscore_without_shift
    log "\"_\" typed without Shift (minus key remapped)"
    measure without
  fi
done
