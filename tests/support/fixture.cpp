/*
 * Gives each test its own place on disk and a fresh process state. TempWorkdir switches the
 * working directory, which the whole process shares, so nested ones must end in reverse order. The
 * file helpers resolve relative names against it, and reset_globals clears what earlier tests left
 * in memory.
 */
#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "funcoes.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "printer/porta.h"
#include "register/armazem.h"
#include "register/registo.h"
#include "screens/menu_operacoes.h"
#include "screens/qwerty.h"
#include "shell/arranque.h"
#include "ui/callbacks.h"
#include "ui/desenho.h"
#include "ui/ecras.h"

namespace fs = std::filesystem;

TempWorkdir::TempWorkdir(bool with_img) {
  char tmpl[] = "/tmp/tolvenar-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  old_cwd_ = fs::current_path().string();
  fs::current_path(path_);
  // Only a link, so remove_all in the destructor deletes the link and leaves the project's
  // pictures alone.
  if (with_img) fs::create_directory_symlink(source_dir() + "/img", path_ + "/img");
}

// Leaves the directory before removing it; the error_code overloads keep a failed file operation
// from throwing out of the destructor.
TempWorkdir::~TempWorkdir() {
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
  fs::remove_all(path_, ec);
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// True for a directory too, and false for a dangling link, since stat follows links.
bool file_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

std::string source_dir() { return TOLVENAR_SOURCE_DIR; }

void reset_globals() {
  // What the globals hold open is closed first: putting them back alone
  // would lose it.
  repor_registo();
  repor_porta();
  // A failed close leaves nothing for the next test to clear up.
  if (hPort != serial::kInvalid) (void)serial::close_port(hPort);
  repor_globais();
  // The modules' own state, one call each.
  tk::reset();
  repor_cargas_frame();
  esquecer_clique_historico();
  repor_qwerty();
  repor_menu_operacoes();
  repor_arranque();
  esquecer_imagens_lidas();
  repor_armazem();
  files::forget_pending_dirs();
  repor_diario();
}

std::string config_text(int reader, const std::string& port, int speed, const std::string& pct) {
  std::ostringstream s;
  s << "Leitor de cartoes (1 sim)\n"
    << reader << "\n"
    << port << "\nVelocidade\n"
    << speed << "\nPercentagem\n"
    << pct << "\n";
  return s.str();
}
