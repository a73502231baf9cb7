// Test support: a temporary working directory holding the terminal's files,
// and a reset of the shared globals between tests.
#pragma once

#include <string>

// Creates a fresh directory under /tmp, makes it the working directory and
// links img/ to the project's pictures. The destructor goes back and removes
// the directory with everything in it.
class TempWorkdir {
 public:
  explicit TempWorkdir(bool with_img = true);
  ~TempWorkdir();
  TempWorkdir(const TempWorkdir&) = delete;
  TempWorkdir& operator=(const TempWorkdir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// Writes `bytes` to `name` (relative to the working directory), replacing it.
void write_file(const std::string& name, const std::string& bytes);
// The whole content of `name`; "" when missing (see file_exists).
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);

// The project's source directory (for img/ and test data).
std::string source_dir();

// Closes the register's pass streams and the printer port, forgets the
// printer's last problem and its waiting hook, then puts every shared global
// back to its start value (repor_globais).
void reset_globals();

// A valid seven-line data_config.dat with the given values.
std::string config_text(int reader, const std::string& port, int speed, const std::string& pct);
