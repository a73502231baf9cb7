// A window toolkit for tests: it plays a script of clicks, keys and idle
// polls into the registered callbacks, exactly as HighGUI does (only inside
// wait_key, only to the window named), and records every picture shown in
// every window. A script that runs out of steps throws ScriptExhausted, so a
// test fails at once instead of hanging.
//
// It is the key source as well (keys::Source), as the terminal's X
// connection is beside HighGUI: with key_queue on, the characters of a
// typed() step all go into the queue of a watched window, while wait_key
// hands over only the one key HighGUI would keep.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/toolkit.h"

struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptedToolkit : public tk::Backend, public keys::Source {
 public:
  // Installs itself as the toolkit and the key source; the destructor
  // uninstalls it.
  ScriptedToolkit();
  ~ScriptedToolkit() override;

  // ---- Script building (each step is consumed by one wait_key) ----
  // A left click: press (1) and release (4) delivered in the same poll.
  ScriptedToolkit& click(const std::string& window, int x, int y);
  // Any single mouse event code.
  ScriptedToolkit& event(const std::string& window, int evt, int x, int y);
  // One key code returned by a wait_key.
  ScriptedToolkit& key(int code);
  // One key per wait_key, each character's code.
  ScriptedToolkit& keys(const std::string& s);
  // Characters a keyboard typed between two polls, in order, consumed by
  // one wait_key: with key_queue on, all of them go into the key queue
  // when it watches an open window; the wait_key returns window_key, the
  // one key HighGUI keeps of them (-1: none). A Shift press typed after
  // the last character is what HighGUI keeps then, and types nothing into
  // the queue: typed("4", 0xFFE1).
  ScriptedToolkit& typed(const std::string& chars, int window_key);
  // The same, HighGUI keeping the last character (or none for "").
  ScriptedToolkit& typed(const std::string& chars);
  // n polls in which nothing happens.
  ScriptedToolkit& idle(int n);
  // Runs f inside a wait_key (to look at state mid-flow), then returns -1.
  ScriptedToolkit& call(std::function<void()> f);
  // When the steps run out, asks `g` for more (it may add steps with the
  // builders above); g returning false ends the script as usual.
  void generator(std::function<bool(ScriptedToolkit&)> g) { generator_ = std::move(g); }

  // ---- What happened ----
  struct Window {
    int flag = 0;
    tk::Callback cb = nullptr;
    bool fullscreen = false;
  };
  std::map<std::string, Window> open;                 // windows open now
  std::map<std::string, int> created;                 // creations per title
  std::map<std::string, int> destroyed;               // destructions per title
  std::map<std::string, std::vector<cv::Mat>> shown;  // every picture shown, per title
  std::vector<int> delays;                            // the delay of every wait_key, in order
  bool record = true;                                 // false: show() keeps no copies (long monkey runs)
  // Whether it offers the key queue. Off: watch() is false, as on a display
  // without X, and every key comes through wait_key alone.
  bool key_queue = false;
  std::vector<std::string> watched;  // the titles watch() was asked for, in order
  int stops = 0;                     // calls of stop()
  std::vector<int> queue_waits;      // the timeout of every next(), in order
  std::size_t steps_left() const { return steps_.size() - next_; }

  // The last picture shown in `window` (fails the test if none).
  const cv::Mat& last(const std::string& window) const;

  // tk::Backend
  void named_window(const char* title, int flag) override;
  void destroy_window(const char* title) override;
  void set_mouse_callback(const char* title, tk::Callback cb) override;
  void show(const char* title, const cv::Mat& img) override;
  void set_fullscreen(const char* title) override;
  int wait_key(int delay_ms) override;

  // keys::Source
  bool watch(const char* title) override;
  int next(int timeout_ms) override;
  void stop() override;

 private:
  struct Step {
    enum Kind { kEvents, kKey, kIdle, kCall, kTyped } kind = kIdle;
    std::string window;
    std::string chars;
    std::vector<int> evts;
    int x = 0, y = 0;
    int code = -1;
    int polls = 0;
    std::function<void()> f;
  };
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::function<bool(ScriptedToolkit&)> generator_;
  long polls_ = 0;
  std::string watching_;  // the title watched; "" none
  std::deque<unsigned char> queue_;
};
