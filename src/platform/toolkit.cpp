#include "platform/toolkit.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace tk {
namespace {

Backend* g_backend = nullptr;

// Version of each picture buffer, bumped by mark_changed(). Keyed by the pixel
// buffer's address: a reloaded picture may reuse an address, but its load
// marks it with a fresh version.
std::unordered_map<const uchar*, std::uint64_t> g_versions;
std::uint64_t g_clock = 0;

struct WindowState {
  const uchar* shown_data = nullptr;
  std::uint64_t shown_version = 0;
  bool fullscreen = false;
};
std::map<std::string, WindowState> g_windows;

}  // namespace

void use(Backend* backend) {
  g_backend = backend;
  g_windows.clear();
  g_versions.clear();
}

Backend* current() { return g_backend; }

void reset() {
  g_windows.clear();
  g_versions.clear();
  g_clock = 0;
}

void create_window(const char* title, int flag) {
  g_windows[title] = WindowState{};
  g_backend->named_window(title, flag);
}

void destroy_window(const char* title) {
  g_windows.erase(title);
  g_backend->destroy_window(title);
}

void set_mouse_callback(const char* title, Callback cb) { g_backend->set_mouse_callback(title, cb); }

void show(const char* title, const cv::Mat& img) {
  WindowState& w = g_windows[title];
  auto it = g_versions.find(img.data);
  const std::uint64_t version = it == g_versions.end() ? 0 : it->second;
  // Version 0 means nobody marked the picture: show it to be safe.
  if (version != 0 && w.shown_data == img.data && w.shown_version == version) return;
  g_backend->show(title, img);
  w.shown_data = img.data;
  w.shown_version = version;
}

void set_fullscreen(const char* title) {
  WindowState& w = g_windows[title];
  if (w.fullscreen) return;
  g_backend->set_fullscreen(title);
  w.fullscreen = true;
}

int wait_key(int delay_ms) { return g_backend->wait_key(delay_ms); }

void mark_changed(const cv::Mat& img) {
  if (img.data != nullptr) g_versions[img.data] = ++g_clock;
}

}  // namespace tk
