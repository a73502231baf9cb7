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

// Closes the register's pass streams and the printer port, puts every
// shared global back to its start value (repor_globais), then each module's
// own state with that module's reset, one call each in a single list. The
// seams (toolkit, key source, file, serial and clock calls) stay as they
// are: whoever installed one takes it back.
void reset_globals();

// A valid seven-line data_config.dat with the given values.
std::string config_text(int reader, const std::string& port, int speed, const std::string& pct);
