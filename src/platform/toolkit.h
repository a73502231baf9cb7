// The window toolkit seam: every HighGUI operation the screens make goes
// through here. The program plugs in OpenCV's HighGUI (toolkit_opencv.cpp);
// the tests plug in a scripted toolkit that plays clicks and keys into the
// callbacks and records every picture shown. Drawing itself is plain OpenCV
// in both (ui/desenho.h).
//
// A picture is shown again only when it changed since it was last shown in
// that window (or the window is new): re-showing an unchanged 640x480 picture
// every 2 ms costs half a CPU core and looks exactly the same. Code that
// changes a picture's pixels calls mark_changed() (the drawing helpers do).
#pragma once

#include <opencv2/core.hpp>

namespace tk {

using Callback = void (*)(int evt, int x, int y, int flags, void* param);

// Window creation flags, as the screens give them.
constexpr int kNormal = 0;    // resizable; the screens switch it to full screen
constexpr int kAutoSize = 1;  // takes the picture's size

// What a toolkit must provide. Implementations do no change tracking.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void named_window(const char* title, int flag) = 0;
  virtual void destroy_window(const char* title) = 0;
  virtual void set_mouse_callback(const char* title, Callback cb) = 0;
  virtual void show(const char* title, const cv::Mat& img) = 0;
  virtual void set_fullscreen(const char* title) = 0;
  virtual int wait_key(int delay_ms) = 0;
};

// Installs the toolkit used by every call below (not owned). Forgets what
// was shown before.
void use(Backend* backend);
Backend* current();

// Forgets what every window shows and every picture's mark, as use() does,
// and starts the marks again from the first: the state of a toolkit just
// started. The toolkit in use stays installed (whoever installed it takes
// it back).
void reset();

void create_window(const char* title, int flag);
void destroy_window(const char* title);
void set_mouse_callback(const char* title, Callback cb);
// Shows img in the window unless this very picture, unchanged, is on show.
void show(const char* title, const cv::Mat& img);
// Switches the window to full screen (once per window life).
void set_fullscreen(const char* title);
// Pumps window events for up to delay_ms (0: until a key); returns the key
// code or -1. Click callbacks run only inside this call.
int wait_key(int delay_ms);

// Records that img's pixels changed, so the next show shows it.
void mark_changed(const cv::Mat& img);

}  // namespace tk
