// Test support: what the crash tests share. A child process makes look-ups
// through the amount screen and is killed with SIGKILL at a chosen file
// call; the parent then reads what the files hold, as the next start-up
// would find them. The working directories are in memory (ShmWorkdir).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/file_faults.h"
#include "support/scripted_toolkit.h"
#include "support/shm_workdir.h"
#include "ui/retangulos.h"

// Runs f in a forked child that exits 0 when f returns and 99 when it
// throws (the exception must not run the parent's test on in the child);
// returns the child's waitpid status. Not run_child (child_process.h): its
// time limit kills with SIGKILL too, which a crash test could not tell from
// its own kill, and it makes files for every one of thousands of children.
int run_forked(const std::function<void()>& f);

// True when the waitpid status `status` is that of a SIGKILL.
bool killed_by_sigkill(int status);

// Makes `env` kill this process with SIGKILL just before its file call
// number `n` (counted from 1) reaches the files, or just after it with
// `after`.
void kill_at_call(FaultyFiles& env, long n, bool after);

// A terminal ready for look-ups in this (child) process, the pictures
// already in img/: fonts, the main window, the printer on the plain file
// COM1, a credit share of 100%. `kit` records no pictures.
void prepare_lookups(ScriptedToolkit& kit);

// One look-up of card `card` as the counter makes it: 1 typed on the amount
// screen, then the key `operation`, on which the look-up returns.
void amount_lookup(ScriptedToolkit& kit, int card, BotaoValor operation);

// A working directory in memory for one run: img linked to `img`, the
// register `register_bytes`, the journal `journal` when given, and an empty
// plain file COM1 as the printer.
std::unique_ptr<ShmWorkdir> crash_workdir(const std::string& img, const std::string& register_bytes,
                                          const std::optional<std::string>& journal = std::nullopt);

// The fixture of a crash test: the stamp-sized pictures, made once in a
// directory in memory for every run's working directory to link to
// (img()); the file calls and the shared globals put back after the test.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string img() const { return pictures_.path() + "/img"; }

  ShmWorkdir pictures_{false};
};
