#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "funcoes.h"
#include "printer/porta.h"
#include "register/registo.h"

namespace fs = std::filesystem;

TempWorkdir::TempWorkdir(bool with_img) {
  char tmpl[] = "/tmp/tolvenar-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  old_cwd_ = fs::current_path().string();
  fs::current_path(path_);
  if (with_img) fs::create_directory_symlink(source_dir() + "/img", path_ + "/img");
}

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

bool file_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

std::string source_dir() { return TOLVENAR_SOURCE_DIR; }

void reset_globals() {
  mouse_x = mouse_y = flag_mouse = 0;
  mouse_x_t = mouse_y_t = flag_mouse_t = 0;
  mouseXSearch = mouseYSearch = flagMouseSearch = 0;
  frame.release();
  frame_teclado.release();
  backup_qwerty.release();
  font = Fonte{1.0, 1};
  font_mini = Fonte{0.7, 0};
  font_mini2 = Fonte{0.5, 0};
  leitura_cartao = 0;
  std::memset(nome_com, 0, sizeof nome_com);
  std::memset(nome_velocidade, 0, sizeof nome_velocidade);
  velocidade = 0;
  percentagem = 0;
  percentagem_ppm = 0;
  sair = 0;
  sair_escolha = 0;
  salto = 1;
  modo_leitura = 0;
  std::memset(cartao, 0, sizeof cartao);
  std::memset(text, 0, sizeof text);
  ok_cartao = 0;
  numero_cartao = 0;
  nome_cliente.clear();
  valor_lido = 0;
  std::memset(texto_valor, 0, sizeof texto_valor);
  close_register_pass();
  cliente = nullptr;
  temp = nullptr;
  texto.clear();
  flag_atraso = 0;
  std::memset(texto1, 0, sizeof texto1);
  i = 0;
  sair2 = 0;
  std::memset(buffer, 0, sizeof buffer);
  esquecer_problema_impressora();
  espera_impressora = nullptr;
  if (hPort != serial::kInvalid) serial::close_port(hPort);
  hPort = serial::kInvalid;
  dcb = serial::Settings{};
  written = 0;
}

std::string config_text(int leitura, const std::string& porta, int speed, const std::string& pct) {
  std::ostringstream s;
  s << "Leitor de cartoes (1 sim)\n"
    << leitura << "\n"
    << porta << "\nVelocidade\n"
    << speed << "\nPercentagem\n"
    << pct << "\n";
  return s.str();
}
