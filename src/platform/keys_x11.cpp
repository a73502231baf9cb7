// The key source of the real program: the terminal's own X connection
// selects key presses on the toolkit's window and queues what they type.
//
// X hands a key event to every client that selected it on the window the
// event is reported on, so Qt and this connection each get every key press,
// in the order it was typed, however fast; HighGUI's wait_key still drops
// all but the last one between two polls, this queue drops none. The
// toolkit's window is found by its title among the windows of this process,
// without any look into the toolkit's own objects.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/x_connection.h"

namespace keys {
namespace {

// ---- Errors on this connection ----

// A window may go away between two requests about it (the toolkit replaces
// or closes its windows whenever it likes): the error that follows is
// expected and must not end the program, as Xlib's default handler would.
// While a trap is on, errors of this connection are counted and dropped;
// those of any other connection go to the handler that was there before.
Display* g_trapped = nullptr;
int g_errors = 0;  // under the last trap, read after it ends
XErrorHandler g_previous = nullptr;

int on_error(Display* d, XErrorEvent* e) {
  if (d == g_trapped) {
    ++g_errors;
    return 0;
  }
  return g_previous != nullptr ? g_previous(d, e) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : d_(d) {
    g_trapped = d;
    g_errors = 0;
    g_previous = XSetErrorHandler(on_error);
  }
  ~ErrorTrap() {
    // The errors of the requests made under the trap arrive by then.
    XSync(d_, False);
    XSetErrorHandler(g_previous);
    g_trapped = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* d_;
};

// ---- Looking at windows ----

// A text property of w (format 8), "" when it has none.
std::string text_property(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string s;
  if (XGetWindowProperty(d, w, property, 0, 256, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    if (format == 8) s.assign(reinterpret_cast<const char*>(data), n);
    XFree(data);
  }
  return s;
}

// The process that says it owns w (_NET_WM_PID), 0 when it says nothing.
long owner_pid(Display* d, Window w, Atom net_wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands 32-bit items over as longs.
    if (format == 32 && n == 1) pid = *reinterpret_cast<const long*>(data);
    XFree(data);
  }
  return pid;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

std::vector<Window> children(Display* d, Window w) {
  Window root = None, parent = None;
  Window* list = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &list, &n) != 0 && list != nullptr) {
    out.assign(list, list + n);
    XFree(list);
  }
  return out;
}

// Whether w is `top` or lies inside it.
bool inside(Display* d, Window w, Window top) {
  const Window root = DefaultRootWindow(d);
  // A window tree is shallow; the bound only guards against a window that
  // goes away half-way.
  for (int depth = 0; depth < 64 && w != None && w != PointerRoot && w != root; ++depth) {
    if (w == top) return true;
    Window r = None, parent = None;
    Window* list = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &r, &parent, &list, &n) == 0) return false;
    if (list != nullptr) XFree(list);
    w = parent;
  }
  return false;
}

// ---- The source ----

class X11Source : public Source {
 public:
  bool watch(const char* title) override {
    stop();
    if (!toolkit_on_x()) return false;
    d_ = x_connection();
    if (d_ == nullptr) return false;
    // What the connection held from before is no key of this watch (no key
    // press is selected between two watches; a keyboard map change is).
    take_events();
    queue_.clear();
    title_ = title;
    watching_ = true;
    if (!attach()) {
      stop();
      return false;
    }
    return true;
  }

  int next(int timeout_ms) override {
    if (!watching_) return -1;
    const long long end = wallclock::calls().monotonic_ms() + std::max(0, timeout_ms);
    for (;;) {
      // The window went away (replaced by the toolkit): its successor of
      // the same title takes the keys from now on.
      if (window_ == None) attach();
      take_events();
      if (!queue_.empty()) {
        const int c = queue_.front();
        queue_.pop_front();
        return c;
      }
      const long long left = end - wallclock::calls().monotonic_ms();
      if (left <= 0) return -1;
      // Xlib's own queue is empty after take_events(): whatever comes next
      // comes through the socket.
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, window_ == None ? 20 : left)));
    }
  }

  void stop() override {
    watching_ = false;
    if (d_ != nullptr) {
      if (!selected_.empty()) {
        // The trap's sync brings in every key press reported before the
        // windows were left alone; taking the events drops them.
        ErrorTrap trap(d_);
        for (Window w : selected_) XSelectInput(d_, w, NoEventMask);
      }
      take_events();
    }
    selected_.clear();
    window_ = None;
    queue_.clear();
  }

 private:
  // Finds the window titled title_ of this process and selects its key
  // presses. False when there is none on show.
  bool attach() {
    Window w = None;
    {
      // Windows of other clients may go away while they are looked at.
      ErrorTrap trap(d_);
      w = find_window();
    }
    if (w == None) return false;
    {
      ErrorTrap trap(d_);
      XSelectInput(d_, w, KeyPressMask | StructureNotifyMask);
    }
    // Gone already: no key will come from it, nor word that it went.
    if (g_errors > 0) return false;
    selected_.assign(1, w);
    window_ = w;
    ErrorTrap trap(d_);
    // Key presses are reported on the window itself, and on any window
    // inside it on which another client (the toolkit) takes key presses,
    // because an event reported on an inner window does not travel on to
    // the outer one. Inner windows nobody listens on are left alone:
    // selecting there would stop the keys from reaching the toolkit.
    std::vector<Window> todo = children(d_, w);
    while (!todo.empty()) {
      const Window c = todo.back();
      todo.pop_back();
      XWindowAttributes a;
      if (XGetWindowAttributes(d_, c, &a) == 0) continue;
      if ((a.all_event_masks & KeyPressMask) != 0) {
        XSelectInput(d_, c, KeyPressMask);
        selected_.push_back(c);
      }
      for (Window g : children(d_, c)) todo.push_back(g);
    }
    take_focus(w);
    return true;
  }

  // The top window of this process titled title_ that is on show. A window
  // manager puts each top window into a frame of its own, so the search
  // goes down the whole tree and takes the window that carries the title
  // (the toolkit's), never the frame around it. Windows of other processes
  // with the same title (a second terminal on the same display) are passed
  // over: the toolkit names its windows' process (_NET_WM_PID). A window
  // that names no process is taken only when no window names this one.
  Window find_window() {
    const Atom net_wm_name = XInternAtom(d_, "_NET_WM_NAME", False);
    const Atom wm_name = XA_WM_NAME;
    const Atom net_wm_pid = XInternAtom(d_, "_NET_WM_PID", False);
    const long me = static_cast<long>(::getpid());
    Window anonymous = None;
    std::vector<std::pair<Window, int>> todo{{DefaultRootWindow(d_), 0}};
    while (!todo.empty()) {
      const auto [w, depth] = todo.back();
      todo.pop_back();
      std::string name = text_property(d_, w, net_wm_name);
      if (name.empty()) name = text_property(d_, w, wm_name);
      if (name == title_ && viewable(d_, w)) {
        const long pid = owner_pid(d_, w, net_wm_pid);
        if (pid == me) return w;
        if (pid == 0 && anonymous == None) anonymous = w;
        // Inside a top window lie no other top windows.
        continue;
      }
      if (depth < 8)
        for (Window c : children(d_, w)) todo.push_back({c, depth + 1});
    }
    return anonymous;
  }

  // A card reader is a keyboard: its keys go to the window that has the
  // keyboard focus. The reader's prompt asks for a card in this window, so
  // when the focus is anywhere else (a window that closed took it along,
  // or nothing has it) the window takes it.
  void take_focus(Window w) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    if (!inside(d_, focus, w)) XSetInputFocus(d_, w, RevertToParent, CurrentTime);
  }

  // Moves every event the connection received into the queue.
  void take_events() {
    while (XPending(d_) > 0) {
      XEvent ev;
      XNextEvent(d_, &ev);
      switch (ev.type) {
        case KeyPress: {
          if (!watching_) break;
          // What the key types with the modifiers held at that moment:
          // Shift and minus give "_", Shift alone gives nothing.
          char typed[16];
          KeySym sym = NoSymbol;
          const int n = XLookupString(&ev.xkey, typed, sizeof typed, &sym, nullptr);
          for (int k = 0; k < n; ++k) queue_.push_back(static_cast<unsigned char>(typed[k]));
          break;
        }
        case MappingNotify:
          // The keyboard map changed (a keyboard plugged in, a tool that
          // types by remapping a spare key): look keys up in the new one.
          XRefreshKeyboardMapping(&ev.xmapping);
          break;
        case DestroyNotify:
          if (ev.xdestroywindow.window == window_) {
            window_ = None;
            selected_.clear();
          }
          break;
        default:
          break;
      }
    }
  }

  Display* d_ = nullptr;
  std::string title_;
  bool watching_ = false;
  Window window_ = None;             // the watched window; None when it went away
  std::vector<Window> selected_;     // windows whose key presses are selected
  std::deque<unsigned char> queue_;  // typed, not yet taken
};

}  // namespace

// The terminal's key source (main.cpp installs it).
Source* x11_source() {
  static X11Source source;
  return &source;
}

}  // namespace keys
