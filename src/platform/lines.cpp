#include "platform/lines.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

// Where `c` next stands in [p, end), or end.
const char* next_of(const char* p, const char* end, char c) {
  const void* q = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return q ? static_cast<const char*>(q) : end;
}

}  // namespace

LineReader::LineReader(std::size_t block) : cap_(block), buf_(new char[block]) {}

LineReader::~LineReader() { close(); }

void LineReader::start(int fd) {
  close();
  fd_ = fd;
  pos_ = 0;
  p_ = end_ = buf_.get();
  cr_ = lf_ = nullptr;
  pending_cr_ = false;
  ends_ = Ends::kUnknown;
  eof_ = false;
  error_ = 0;
  lines_ = 0;
}

Status LineReader::open(const char* path) {
  const int fd = files::calls().open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    // Reads nothing, and says why: a caller that reads on finds the open's
    // failure where it looks for a read's.
    const int error = errno;
    start(-1);
    error_ = error;
    errno = error;
    return Status::Error(error, std::string("LineReader::open ") + path);
  }
  start(fd);
  return Status();
}

void LineReader::adopt(int fd) { start(fd); }

void LineReader::close() {
  if (fd_ < 0) return;
  const int error = errno;
  files::calls().close(fd_);
  errno = error;
  fd_ = -1;
}

bool LineReader::fill() {
  if (fd_ < 0 || eof_ || error_ != 0) return false;
  for (;;) {
    const ssize_t k = files::calls().pread(fd_, buf_.get(), cap_, pos_);
    if (k > 0) {
      pos_ += k;
      p_ = buf_.get();
      end_ = p_ + k;
      cr_ = lf_ = nullptr;
      return true;
    }
    if (k == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
}

bool LineReader::decide_ends() {
  // A CR came before any LF in what was read so far: the file's first
  // kBlock bytes tell, whatever the size of this reader's blocks, so that
  // a file reads the same lines through any reader.
  std::unique_ptr<char[]> head(new char[kBlock]);
  std::size_t n = 0;
  while (n < kBlock) {
    const ssize_t k = files::calls().pread(fd_, head.get() + n, kBlock - n, static_cast<off_t>(n));
    if (k > 0) {
      n += static_cast<std::size_t>(k);
      continue;
    }
    if (k == 0) break;
    if (errno == EINTR) continue;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  ends_ = std::memchr(head.get(), '\n', n) != nullptr ? Ends::kLf : Ends::kCr;
  return true;
}

bool LineReader::last_line(std::string* line, bool* unended, bool partial) {
  if (error_ != 0 || !partial) {
    if (!partial) line->clear();
    return false;
  }
  // A CR as the file's last byte is a line end cut after its CR.
  if (ends_ == Ends::kLf && !line->empty() && line->back() == '\r') {
    line->pop_back();
  } else if (unended) {
    *unended = true;
  }
  ++lines_;
  return true;
}

const char* LineReader::line_end() {
  if (lf_ == nullptr || lf_ < p_) lf_ = next_of(p_, end_, '\n');
  if (ends_ == Ends::kUnknown) {
    if (cr_ == nullptr || cr_ < p_) cr_ = next_of(p_, end_, '\r');
    if (lf_ != end_) {
      ends_ = Ends::kLf;
    } else if (cr_ != end_ && !decide_ends()) {
      return nullptr;
    }
  }
  if (ends_ != Ends::kCr) return lf_;
  if (cr_ == nullptr || cr_ < p_) cr_ = next_of(p_, end_, '\r');
  return std::min(cr_, lf_);
}

bool LineReader::read(std::string* line, bool* unended) {
  if (unended) *unended = false;
  bool partial = false;  // some of this line is already in *line
  for (;;) {
    if (p_ == end_ && !fill()) return last_line(line, unended, partial);
    if (pending_cr_) {
      // The CR that ended the last line was a block's last byte: an LF
      // right after it belongs to that line end.
      pending_cr_ = false;
      if (*p_ == '\n' && ++p_ == end_) continue;
    }
    const char* const eol = line_end();
    if (eol == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(eol - p_);
    if ((partial ? line->size() : 0) + n > kMaxLine) {
      error_ = EFBIG;
      return false;
    }
    if (partial) {
      line->append(p_, n);
    } else {
      line->assign(p_, n);
      partial = true;
    }
    if (eol == end_) {  // the line goes on in the next block
      p_ = end_;
      continue;
    }
    p_ = eol + 1;
    if (*eol == '\r') {
      if (p_ == end_) {
        pending_cr_ = true;
      } else if (*p_ == '\n') {
        ++p_;
      }
    } else if (!line->empty() && line->back() == '\r') {
      line->pop_back();  // CR LF: the CR belongs to the line end
    }
    ++lines_;
    return true;
  }
}

LineWriter::LineWriter(Sink sink, void* context, std::size_t block)
    : sink_(sink), context_(context), cap_(block), buf_(new char[block]) {}

void LineWriter::write(std::string_view bytes) {
  if (error_ != 0) return;
  while (!bytes.empty()) {
    if (n_ == cap_ && !flush()) return;
    const std::size_t k = std::min(cap_ - n_, bytes.size());
    std::memcpy(buf_.get() + n_, bytes.data(), k);
    n_ += k;
    bytes.remove_prefix(k);
  }
}

void LineWriter::write_line(std::string_view content) {
  if (error_ == 0 && cap_ - n_ >= content.size() + 2) {
    // The usual case: the whole line fits in the block.
    char* const d = buf_.get() + n_;
    std::memcpy(d, content.data(), content.size());
    d[content.size()] = '\r';
    d[content.size() + 1] = '\n';
    n_ += content.size() + 2;
    return;
  }
  write(content);
  write("\r\n");
}

bool LineWriter::flush() {
  if (error_ != 0) return false;
  if (n_ == 0) return true;
  errno = 0;
  if (!sink_(context_, buf_.get(), n_)) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  handed_ += static_cast<off_t>(n_);
  n_ = 0;
  return true;
}
