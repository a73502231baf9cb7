// Every platform call that can fail says why in its Status: a file or serial
// call failed on cue (the failing file table, the failing serial line)
// gives back a Status whose code() is the errno injected, and errno holds
// the same value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/lines.h"
#include "platform/serial.h"
#include "platform/serial_calls.h"
#include "platform/status.h"
#include "support/file_faults.h"
#include "support/fixture.h"
#include "support/pty.h"
#include "support/serial_faults.h"
#include "support/workdir_test.h"

namespace {

using files::Call;

// The Status of a step that had to succeed before the call under test: it
// can never be mistaken for the injected errno.
Status before_the_call(const char* what) { return Status::Error(-1, what); }

// An open descriptor of `name`, holding `bytes` (for the copies' source).
int source_holding(const char* name, const std::string& bytes) {
  write_file(name, bytes);
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

// A replacement of "alvo.txt" begun with the failing table, or the Status
// that says why not.
Status begun(files::Replacement* r) {
  const files::Calls& c = files::calls();
  if (!files::begin_replacement(c, "alvo.txt", "alvo.txt", r).ok())
    return before_the_call("begin_replacement");
  if (files::write_all(c, r->fd, "novo\r\n", 6) != 6) return before_the_call("write_all");
  return Status();
}

struct FileCase {
  const char* name;
  Call call;  // the entry failed, at its n-th call from the start of `run`
  long n;
  int err;
  // The call under test, on "alvo.txt" (which holds "velho\r\n").
  std::function<Status()> run;
  // Also failed first, at its first call (a copy the kernel cannot do,
  // which then goes by write): none when `first` is the same as `call`.
  Call first;
  int first_err;
};

Status read_all_of_target() {
  std::string content;
  return files::read_all(files::calls(), "alvo.txt", O_RDONLY, &content);
}

Status copy_block_to_scratch() {
  const int source = source_holding("origem.txt", "bloco");
  const int to = ::open("copia.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const Status s = files::copy_block(files::calls(), source, 0, 5, to, "bloco");
  const int err = errno;
  ::close(source);
  ::close(to);
  errno = err;
  return s;
}

Status begin_on_target() {
  files::Replacement r;
  const Status s = files::begin_replacement(files::calls(), "alvo.txt", "alvo.txt", &r);
  const int err = errno;
  if (s.ok()) files::abandon_replacement(files::calls(), &r);
  errno = err;
  return s;
}

Status finish_on_target() {
  files::Replacement r;
  if (Status s = begun(&r); !s.ok()) return s;
  return files::finish_replacement(files::calls(), &r);
}

Status replace_target_with_source() {
  const int source = source_holding("origem.txt", "novo\r\n");
  const Status s = files::replace_with(files::calls(), source, 6, "alvo.txt", "alvo.txt");
  const int err = errno;
  ::close(source);
  errno = err;
  return s;
}

Status open_target_lines() {
  LineReader f;
  const Status s = f.open("alvo.txt");
  const int err = errno;
  // The reader holds the same errno for a caller that reads on.
  if (!s.ok() && f.error() != s.code()) return before_the_call("LineReader::error");
  errno = err;
  return s;
}

const FileCase kFileCases[] = {
    {"read_all, open", Call::kOpen, 1, EACCES, read_all_of_target, Call::kOpen, 0},
    {"read_all, pread", Call::kPread, 1, EIO, read_all_of_target, Call::kPread, 0},
    {"copy_block, in the kernel", Call::kCopyRange, 1, EIO, copy_block_to_scratch, Call::kCopyRange, 0},
    {"copy_block, by write", Call::kWrite, 1, ENOSPC, copy_block_to_scratch, Call::kCopyRange, ENOSYS},
    {"begin_replacement, open", Call::kOpen, 1, EACCES, begin_on_target, Call::kOpen, 0},
    {"begin_replacement, ACL", Call::kCopyAcl, 1, EPERM, begin_on_target, Call::kCopyAcl, 0},
    {"begin_replacement, mode", Call::kFchmod, 1, EPERM, begin_on_target, Call::kFchmod, 0},
    {"finish_replacement, fsync", Call::kFsync, 1, EIO, finish_on_target, Call::kFsync, 0},
    {"finish_replacement, close", Call::kClose, 1, EIO, finish_on_target, Call::kClose, 0},
    {"finish_replacement, rename", Call::kRename, 1, EXDEV, finish_on_target, Call::kRename, 0},
    {"replace_with, copy", Call::kCopyRange, 1, EIO, replace_target_with_source, Call::kCopyRange, 0},
    {"replace_with, fsync", Call::kFsync, 1, ENOSPC, replace_target_with_source, Call::kFsync, 0},
    {"replace_with, rename", Call::kRename, 1, EROFS, replace_target_with_source, Call::kRename, 0},
    {"LineReader::open", Call::kOpen, 1, EMFILE, open_target_lines, Call::kOpen, 0},
};

class FailedFileCall : public WorkdirTest {};

TEST_F(FailedFileCall, ReturnsTheInjectedErrnoAndLeavesTheTargetAsItWas) {
  for (const FileCase& k : kFileCases) {
    SCOPED_TRACE(k.name);
    write_file("alvo.txt", "velho\r\n");
    FaultyFiles faults;
    if (k.first != k.call) faults.fail(k.first, 1, k.first_err);
    faults.fail(k.call, k.n, k.err);
    files::use_calls(&faults.table());
    errno = 0;
    const Status s = k.run();
    const int err = errno;
    files::use_calls(nullptr);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), k.err);
    EXPECT_EQ(err, k.err) << "errno as the code";
    EXPECT_NE(s.message(), "");
    EXPECT_EQ(read_file("alvo.txt"), "velho\r\n");
    EXPECT_EQ(faults.count(k.call), k.n) << "the call stopped at the failure";
  }
}

// A folder whose fsync fails after the rename: the replacement is done (ok),
// the fsync's errno is the caller's warning, and the folder stays pending
// until a later sync of it works.
TEST_F(FailedFileCall, FolderSyncAfterTheRenameIsAWarningNotAFailure) {
  write_file("alvo.txt", "velho\r\n");
  FaultyFiles faults;
  files::use_calls(&faults.table());
  files::Replacement r;
  ASSERT_TRUE(begun(&r).ok());
  faults.fail(Call::kFsyncDir, faults.count(Call::kFsyncDir) + 1, EIO);
  int dir_error = 0;
  EXPECT_TRUE(files::finish_replacement(files::calls(), &r, &dir_error).ok());
  EXPECT_EQ(dir_error, EIO);
  EXPECT_EQ(read_file("alvo.txt"), "novo\r\n");

  faults.fail(Call::kFsyncDir, faults.count(Call::kFsyncDir) + 1, ENOSPC);
  errno = EINTR;
  const Status again = files::sync_pending_dirs(files::calls());
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.code(), ENOSPC);
  EXPECT_EQ(errno, EINTR) << "errno kept as it was";

  EXPECT_TRUE(files::sync_pending_dirs(files::calls()).ok()) << "synced at last";
  const long syncs = faults.count(Call::kFsyncDir);
  EXPECT_TRUE(files::sync_pending_dirs(files::calls()).ok());
  EXPECT_EQ(faults.count(Call::kFsyncDir), syncs) << "nothing left pending";
  files::use_calls(nullptr);
}

struct SerialCase {
  const char* name;
  bool plain_file;               // COM1 a plain file; else a pseudo-terminal
  serial::Call call;             // the entry failed, at its first call after the open
  int err;                       // injected, and expected back
  int (*run)(serial::Handle h);  // the call under test: its code() (0 when ok)
};

int code_of_get_settings(serial::Handle h) {
  serial::Settings s;
  return serial::get_settings(h, &s).code();
}

int code_of_set_settings(serial::Handle h) {
  serial::Settings s;
  if (!serial::get_settings(h, &s).ok()) return -1;
  return serial::set_settings(h, s).code();
}

int code_of_close_port(serial::Handle h) { return serial::close_port(h).code(); }

const SerialCase kSerialCases[] = {
    {"get_settings, tcgetattr", false, serial::Call::kTcgetattr, EIO, code_of_get_settings},
    {"set_settings, tcsetattr", false, serial::Call::kTcsetattr, EINVAL, code_of_set_settings},
    {"close_port, fdatasync", true, serial::Call::kFdatasync, EIO, code_of_close_port},
};

class FailedSerialCall : public WorkdirTest {};

TEST_F(FailedSerialCall, ReturnsTheInjectedErrno) {
  for (const SerialCase& k : kSerialCases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<PtyPort> pty;
    if (k.plain_file) {
      write_file("COM1", "");
    } else {
      pty = std::make_unique<PtyPort>("COM1", true);
    }
    FaultyLine line;
    const serial::Handle h = serial::open_port("COM1");
    ASSERT_NE(h, serial::kInvalid);
    line.fail(k.call, 1, k.err);
    errno = 0;
    EXPECT_EQ(k.run(h), k.err);
    EXPECT_EQ(errno, k.err) << "errno as the code";
    if (k.run != code_of_close_port) {
      EXPECT_TRUE(serial::close_port(h).ok());
    }
  }
}

// The calls that find nothing to work on say so by their errno too.
TEST_F(FailedSerialCall, NoHandleOrNoTerminalHasItsErrno) {
  serial::Settings s;
  EXPECT_EQ(serial::get_settings(serial::kInvalid, &s).code(), EBADF);
  EXPECT_EQ(serial::set_settings(serial::kInvalid, s).code(), EBADF);
  EXPECT_TRUE(serial::close_port(serial::kInvalid).ok());

  write_file("COM1", "");
  const serial::Handle h = serial::open_port("COM1");
  ASSERT_NE(h, serial::kInvalid);
  EXPECT_EQ(serial::get_settings(h, &s).code(), ENOTTY);
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(serial::set_settings(h, s).code(), ENOTTY);
  EXPECT_TRUE(serial::close_port(h).ok());
}

// A stalled line: the close discards what could not leave, and says so.
TEST_F(FailedSerialCall, CloseOfAStalledLineIsATimeout) {
  PtyPort pty("COM1", true);
  FaultyLine line;
  const serial::Handle h = serial::open_port("COM1");
  ASSERT_NE(h, serial::kInvalid);
  line.stall();
  const Status s = serial::close_port(h);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code(), ETIMEDOUT);
  line.resume();
}

}  // namespace
