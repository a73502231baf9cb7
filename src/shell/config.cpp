#include "shell/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "funcoes.h"
#include "platform/console.h"
#include "platform/files.h"
#include "printer/pagina.h"
#include "register/dinheiro.h"

namespace {

// fgets over a string: copies at most n-1 characters, stopping after a line
// end. Returns false (leaving dst untouched) at the end of the text.
class Leitor {
 public:
  explicit Leitor(std::string s) : s_(std::move(s)) {}
  bool fgets(char* dst, std::size_t n) {
    if (pos_ >= s_.size() || n == 0) return false;
    std::size_t k = 0;
    while (k + 1 < n && pos_ < s_.size()) {
      const char c = s_[pos_++];
      dst[k++] = c;
      if (c == '\n') break;
    }
    dst[k] = '\0';
    return true;
  }
  // The rest of the current line, whole, without its line end: "" at the
  // end of the text.
  std::string linha_inteira() {
    std::string l;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '\n') break;
      l.push_back(c);
    }
    // Blanks around it, and a lone CR left by a line end of another system,
    // do not belong to it: a line of blanks is an empty line.
    const std::size_t a = l.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return l.substr(a, l.find_last_not_of(" \t\r") + 1 - a);
  }

 private:
  std::string s_;
  std::size_t pos_ = 0;
};

// Text-mode reading: CR LF becomes LF.
std::string modo_texto(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') continue;
    out.push_back(bytes[k]);
  }
  return out;
}

}  // namespace

Configuracao ler_configuracao(const std::string& bytes) {
  Configuracao c;
  Leitor f(modo_texto(bytes));
  char linha[200];
  f.fgets(linha, sizeof linha);  // line 1: label
  if (f.fgets(linha, sizeof linha)) c.leitura_cartao = std::atoi(linha);
  f.fgets(c.nome_com, 5);        // four characters of the port name
  f.fgets(linha, sizeof linha);  // the rest of that line
  f.fgets(linha, sizeof linha);  // label
  if (f.fgets(c.nome_velocidade, 8)) c.velocidade = std::atoi(c.nome_velocidade);
  f.fgets(linha, sizeof linha);  // label
  if (f.fgets(linha, sizeof linha)) {
    c.percentagem = static_cast<float>(std::atof(linha));
    c.percentagem_ppm = ler_ppm(linha);
  }
  c.ligacao = f.linha_inteira();
  c.balcao = f.linha_inteira();
  c.pagina = f.linha_inteira();
  return c;
}

std::string nome_do_balcao(const Configuracao& c) {
  if (!c.balcao.empty()) return c.balcao;
  char nome[256] = {};
  if (gethostname(nome, sizeof nome - 1) != 0 || nome[0] == '\0') return "balcao";
  return nome;
}

Configuracao carregar_configuracao() {
  // Opened for reading and writing, as the shop's terminals always did: a
  // read-only configuration is refused, although nothing is written.
  std::string bytes;
  if (!files::read_all(files::calls(), kFicheiroConfig, O_RDWR, &bytes)) console::stop(kErroConfig);

  const Configuracao c = ler_configuracao(bytes);
  leitura_cartao = c.leitura_cartao;
  std::memcpy(nome_com, c.nome_com, sizeof nome_com);
  std::memcpy(nome_velocidade, c.nome_velocidade, sizeof nome_velocidade);
  velocidade = c.velocidade;
  percentagem = c.percentagem;
  percentagem_ppm = c.percentagem_ppm;
  Pagina p = kPaginaOmissao;
  if (!c.pagina.empty() && !ler_pagina(c.pagina, &p)) {
    std::fprintf(stderr, "Pagina de codigo desconhecida na linha 10: usada %s\n", nome_pagina(p));
    std::fflush(stderr);
  }
  pagina_impressora = static_cast<int>(p);
  return c;
}
