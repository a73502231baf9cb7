// Text lines of a file, read and written in large blocks through the file
// seam (files.h), so that a failing disk is seen as a failure, never as
// the end of the file, and tests can inject it at any call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

// Reads a file's lines, one block at a time. A file whose first kBlock
// bytes hold an LF has LF line ends: LF and CR LF end a line, and a CR anywhere else
// is data, kept in the line (a hand-edited line with a stray CR stays one
// line, and "x" CR CR LF is the line "x" CR). A file with no LF there but
// a CR (a register saved by an editor that ends lines with CR
// alone) has CR line ends: CR, and CR LF, end a line. A CR as the file's
// very last byte ends its last line either way. Not copyable.
class LineReader {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // A longer line is taken for damage, not data (a zero-filled stretch of a
  // broken disk has no line end): reading stops there with EFBIG instead of
  // growing without bound.
  static constexpr std::size_t kMaxLine = std::size_t{1} << 20;

  explicit LineReader(std::size_t block = kBlock);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path` for reading from its first byte (closing what was
  // open). A failure (errno set to its code too) when it cannot be opened:
  // the reader is then closed, read() gives nothing and error() holds that
  // errno.
  Status open(const char* path);
  // Reads the open descriptor `fd` from its first byte; close() closes it.
  void adopt(int fd);
  void close();
  bool is_open() const { return fd_ >= 0; }

  // The next line into *line, without its line end. *unended is set when
  // the line is the file's last and had no line end. False at the end of
  // the file, and also when a read failed or a line is longer than
  // kMaxLine: error() then tells which, and the lines before it were all
  // the file held up to there.
  bool read(std::string* line, bool* unended = nullptr);

  // 0 while every read succeeded; else the errno of the failed read, or
  // EFBIG for an over-long line. Kept after close() until the next open.
  int error() const { return error_; }
  // True once the file was read to its end without error.
  bool at_end() const { return eof_ && error_ == 0; }
  // Lines returned since the file was opened.
  long lines() const { return lines_; }

 private:
  void start(int fd);
  bool fill();  // the next block into buf_; false at the end or on error
  // Sets ends_ from the file's first kBlock bytes (read again from its
  // start); false, with error_, when that read fails.
  bool decide_ends();
  // Where the line that starts at p_ ends in the block (its CR or LF, as
  // ends_ says), or end_ when it goes on past the block; nullptr, with
  // error_, when deciding the file's line ends failed.
  const char* line_end();
  // What read() returns once the file has no more bytes (or a read
  // failed): the last line, when some of it is in *line (`partial`),
  // without the CR of a line end cut after it.
  bool last_line(std::string* line, bool* unended, bool partial);

  int fd_ = -1;
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  off_t pos_ = 0;  // file offset just past the block in buf_
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  // The next CR and LF at or after p_ in the block (end_ when none), or
  // nullptr when not looked for yet in this block. Each is searched once
  // per stretch, so a file without CR (or LF) costs one search per block.
  const char* cr_ = nullptr;
  const char* lf_ = nullptr;
  bool pending_cr_ = false;  // a line ended with CR as the block's last byte
  // How this file's lines end, decided by the first LF in its first kBlock
  // bytes: unknown until a CR or an LF is read.
  enum class Ends { kUnknown, kLf, kCr };
  Ends ends_ = Ends::kUnknown;
  bool eof_ = false;
  int error_ = 0;
  long lines_ = 0;
};

// Collects bytes in a large block and hands each full block to a
// destination. The first failure is kept: later bytes are dropped and
// flush() reports it, so a caller checks once, before it commits.
class LineWriter {
 public:
  // Takes all n bytes or returns false with errno set.
  using Sink = bool (*)(void* context, const char* data, std::size_t n);

  LineWriter(Sink sink, void* context, std::size_t block = LineReader::kBlock);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(std::string_view bytes);
  // `content` and CR LF.
  void write_line(std::string_view content);
  // Hands every collected byte to the destination. False when this or any
  // earlier hand-over failed (error() has its errno).
  bool flush();

  int error() const { return error_; }
  // Drops what is collected and the kept failure: a fresh start for the
  // same destination.
  void restart() {
    n_ = 0;
    handed_ = 0;
    error_ = 0;
  }
  // Bytes taken so far (handed over or still collected).
  off_t written() const { return handed_ + static_cast<off_t>(n_); }

 private:
  Sink sink_;
  void* context_;
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  std::size_t n_ = 0;
  off_t handed_ = 0;
  int error_ = 0;
};
