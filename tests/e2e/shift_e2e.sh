#!/usr/bin/env bash
# A whole shift on the real binary under Xvfb+openbox, the receipt printer a
# pseudo-terminal: a new card is registered, credited, paid from, looked up
# and left alone, annulled, and then no longer found; the register is checked
# byte for byte after every step, the printer's bytes and the journal at the
# end (the steps and what they leave: e2e_shift in lib.sh).
# Usage: bash shift_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
RECEIPT_PNG=$E2E_BUILD/receipt_png
[ -x "$RECEIPT_PNG" ] || { echo "no $RECEIPT_PNG (build the receipt_png target)" >&2; exit 2; }
e2e_start_x

case_shift() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  printf '%s' "$E2E_SHIFT_HEAD" >"$WORK/data_cliente.dat"
  CAPTURE=$DIR/printer.bin
  e2e_start_terminal
  e2e_shift

  # The journal: the start-up's drawer kick and the four changes, each
  # dated; then, dates replaced, every byte.
  local journal=$WORK/$E2E_JOURNAL_NAME
  e2e_expect_journal_dates "$journal" 5
  e2e_shift_journal >"$DIR/journal.want"
  e2e_expect_journal "$journal" "$DIR/journal.want" "the shift's journal"
}

e2e_case "a shift: register 42 RUI, credit 40 at 5%, pay 1.50, look up and cancel, annul, annulled card not found; register, journal and receipts byte-exact; exit 1" case_shift
e2e_finish
