// The outcome of a call that can fail, in the manner of LevelDB's Status:
// ok, or a failure with the errno value behind it and the words its caller
// shows for it. Where a call also has a domain answer (a card found or
// not, a list made or not), that answer stays its own type; a Status says
// only whether the call could do its work, and why not.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  // A failure: `code` the errno value that caused it (0 when none did),
  // `message` the words for it, as its caller shows them.
  static Status Error(int code, std::string message) {
    Status s;
    s.failed_ = true;
    s.code_ = code;
    s.message_ = std::move(message);
    return s;
  }

  bool ok() const { return !failed_; }
  // 0 on success.
  int code() const { return code_; }
  // "" on success.
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  int code_ = 0;
  std::string message_;
};
