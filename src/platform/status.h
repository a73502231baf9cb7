// The outcome of a call that can fail, in the manner of LevelDB's Status:
// ok, or a failure with the errno value behind it and the words its caller
// shows for it. Where a call also has a domain answer (a card found or
// not, a list made or not), that answer stays its own type; a Status says
// only whether the call could do its work, and why not.
//
// The rule the code follows:
//  - a call that can fail returns Status (the platform's own say the call
//    and the path in English, for the logs and the tests, never for the
//    shop: a caller that tells the shop prints its own words);
//  - a domain answer (found or not, refused and why) keeps its own enum
//    (Resposta, Recusa, workdir_lock::Result...);
//  - a predicate ("whether": can_open, set_8n1's speed, charset::encode's
//    "representable") stays bool, and so does a stream's "one more"
//    (LineReader::read, LineWriter::flush), with error() for the errno.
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
