/*
 * Makes a uniquely named directory and works inside it for the object's lifetime, keeping the old
 * working directory for the way back.
 */
#include "support/shm_workdir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/fixture.h"

namespace fs = std::filesystem;

namespace {

// /dev/shm when this process may create there, else /tmp.
std::string base_directory() {
  return ::access("/dev/shm", W_OK | X_OK) == 0 && fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

}  // namespace

ShmWorkdir::ShmWorkdir(bool with_img) {
  std::string tmpl = base_directory() + "/tolvenar-shm-XXXXXX";
  // mkdtemp writes the final name over the X's in tmpl itself.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed under " + tmpl);
  path_ = tmpl;
  old_cwd_ = fs::current_path().string();
  fs::current_path(path_);
  if (with_img) fs::create_directory_symlink(source_dir() + "/img", path_ + "/img");
}

ShmWorkdir::~ShmWorkdir() {
  std::error_code ec;
  // Leaves the directory before removing it. The error_code forms keep the destructor from
  // throwing, and remove_all deletes the img link, not the pictures behind it.
  fs::current_path(old_cwd_, ec);
  fs::remove_all(path_, ec);
}
