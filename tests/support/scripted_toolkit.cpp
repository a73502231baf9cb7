/*
 * Replays a scripted session through wait_key(). The builders append to steps_, and wait_key()
 * consumes them from next_ on, firing the callbacks stored in open, filling queue_ or returning a
 * key code. The same object serves next() from queue_, which holds characters only while a window
 * is watched. What the program does in between is recorded in public members for the test to
 * check.
 */
#include "support/scripted_toolkit.h"

#include <gtest/gtest.h>

ScriptedToolkit::ScriptedToolkit() {
  tk::use(this);
  keys::use(this);
}

// Uninstalls only itself: a toolkit or key source installed later stays in place.
ScriptedToolkit::~ScriptedToolkit() {
  if (tk::current() == this) tk::use(nullptr);
  if (keys::current() == this) keys::use(nullptr);
}

ScriptedToolkit& ScriptedToolkit::click(const std::string& window, int x, int y) {
  Step s;
  s.kind = Step::kEvents;
  s.window = window;
  s.evts = {1, 4};
  s.x = x;
  s.y = y;
  steps_.push_back(s);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::event(const std::string& window, int evt, int x, int y) {
  Step s;
  s.kind = Step::kEvents;
  s.window = window;
  s.evts = {evt};
  s.x = x;
  s.y = y;
  steps_.push_back(s);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::key(int code) {
  Step s;
  s.kind = Step::kKey;
  s.code = code;
  steps_.push_back(s);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::keys(const std::string& str) {
  // Unsigned, so that a byte such as 0xFF gives 255 and not -1, which means no key.
  for (unsigned char c : str) key(c);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::typed(const std::string& chars, int window_key) {
  Step s;
  s.kind = Step::kTyped;
  s.chars = chars;
  s.code = window_key;
  steps_.push_back(s);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::typed(const std::string& chars) {
  return typed(chars, chars.empty() ? -1 : static_cast<unsigned char>(chars.back()));
}

ScriptedToolkit& ScriptedToolkit::idle(int n) {
  // A step of zero polls would still use up one wait_key(), so none is added.
  if (n <= 0) return *this;
  Step s;
  s.kind = Step::kIdle;
  s.polls = n;
  steps_.push_back(s);
  return *this;
}

ScriptedToolkit& ScriptedToolkit::call(std::function<void()> f) {
  Step s;
  s.kind = Step::kCall;
  s.f = std::move(f);
  steps_.push_back(s);
  return *this;
}

const cv::Mat& ScriptedToolkit::last(const std::string& window) const {
  auto it = shown.find(window);
  if (it == shown.end() || it->second.empty()) {
    ADD_FAILURE() << "nothing was shown in window " << window;
    // Static, because the caller gets a reference that must outlive this call.
    static const cv::Mat empty;
    return empty;
  }
  return it->second.back();
}

void ScriptedToolkit::named_window(const char* title, int flag) {
  // Like HighGUI, creating a window that exists keeps the existing one.
  if (open.count(title)) return;
  Window w;
  w.flag = flag;
  open[title] = w;
  ++created[title];
}

void ScriptedToolkit::destroy_window(const char* title) {
  if (open.erase(title)) ++destroyed[title];
}

void ScriptedToolkit::set_mouse_callback(const char* title, tk::Callback cb) {
  auto it = open.find(title);
  if (it == open.end())
    throw std::logic_error(std::string("callback on a window that is not open: ") + title);
  it->second.cb = cb;
}

void ScriptedToolkit::show(const char* title, const cv::Mat& img) {
  // HighGUI creates a missing window on imshow.
  if (!open.count(title)) named_window(title, tk::kAutoSize);
  // Cloned, since copies of a cv::Mat share their pixels and later drawing would alter the record.
  // With record off the latest picture is still kept, so last() works.
  if (record)
    shown[title].push_back(img.clone());
  else
    shown[title].assign(1, img.clone());
}

void ScriptedToolkit::set_fullscreen(const char* title) {
  auto it = open.find(title);
  if (it != open.end()) it->second.fullscreen = true;
}

int ScriptedToolkit::wait_key(int delay_ms) {
  delays.push_back(delay_ms);
  ++polls_;
  if (next_ >= steps_.size() && generator_) {
    // Drop the consumed steps so a long generated script stays small.
    steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
    // Steps added by a call that returns false are still played; the generator is just not asked
    // again. One that returns true without adding any ends in ScriptExhausted below.
    if (!generator_(*this)) generator_ = nullptr;
  }
  if (next_ >= steps_.size()) {
    throw ScriptExhausted("the script ran out of steps at poll " + std::to_string(polls_) + " (wait_key(" +
                          std::to_string(delay_ms) + "))");
  }
  Step& s = steps_[next_];
  switch (s.kind) {
    case Step::kEvents: {
      ++next_;
      auto it = open.find(s.window);
      if (it == open.end()) {
        throw std::logic_error("a click for window '" + s.window + "', which is not open");
      }
      for (int evt : s.evts) {
        // Look the callback up again: a callback may not close windows, but
        // be safe against a changed map.
        auto w = open.find(s.window);
        if (w != open.end() && w->second.cb) w->second.cb(evt, s.x, s.y, 0, nullptr);
      }
      return -1;
    }
    case Step::kKey:
      ++next_;
      return s.code;
    case Step::kTyped:
      ++next_;
      // Typed into the watched window: the queue sees every character.
      if (!watching_.empty() && open.count(watching_))
        for (unsigned char c : s.chars) queue_.push_back(c);
      return s.code;
    case Step::kIdle:
      // idle(3) counts 2, 1, 0 and moves on at the third poll.
      if (--s.polls <= 0) ++next_;
      return -1;
    case Step::kCall: {
      ++next_;
      // Moved out and run last: f may call the builders, and a growing steps_ would invalidate s
      // and the function stored in it.
      auto f = std::move(s.f);
      f();
      return -1;
    }
  }
  return -1;
}

// The title is recorded even when the answer is false. Characters left from an earlier watch are
// dropped first, so they cannot reach the new window.
bool ScriptedToolkit::watch(const char* title) {
  watched.push_back(title);
  queue_.clear();
  watching_.clear();
  if (!key_queue || !open.count(title)) return false;
  watching_ = title;
  return true;
}

// Does not wait: the timeout is only recorded, and an empty queue gives -1 at once.
int ScriptedToolkit::next(int timeout_ms) {
  queue_waits.push_back(timeout_ms);
  if (queue_.empty()) return -1;
  const int c = queue_.front();
  queue_.pop_front();
  return c;
}

void ScriptedToolkit::stop() {
  ++stops;
  watching_.clear();
  queue_.clear();
}
