#include "shell/config.h"

#include <fcntl.h>
#include <iconv.h>
#include <libpq-fe.h>
#include <string.h>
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

// Overwrites the bytes of *s, then empties it.
void apagar(std::string* s) {
  if (!s->empty()) explicit_bzero(&(*s)[0], s->size());
  s->clear();
  s->shrink_to_fit();
}

// Whether `s` is well-formed UTF-8 as the database takes it: no overlong
// forms, no surrogates, nothing past U+10FFFF, no NUL.
bool utf8_valido(const std::string& s) {
  std::size_t k = 0;
  while (k < s.size()) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b == 0) return false;
    if (b < 0x80) {
      ++k;
      continue;
    }
    int n = 0;
    unsigned long cp = 0, minimo = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1, cp = b & 0x1F, minimo = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, cp = b & 0x0F, minimo = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, cp = b & 0x07, minimo = 0x10000;
    } else {
      return false;
    }
    if (k + n >= s.size()) return false;
    for (int j = 1; j <= n; ++j) {
      const auto c = static_cast<unsigned char>(s[k + j]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    k += n + 1;
  }
  return true;
}

// fgets over a string: copies at most n-1 characters, stopping after a line
// end. Returns false (leaving dst untouched) at the end of the text.
class LinhasConfiguracao {
 public:
  explicit LinhasConfiguracao(std::string s) : s_(std::move(s)) {}
  // The text may hold line 8's password: not left behind in freed memory.
  ~LinhasConfiguracao() { apagar(&s_); }
  LinhasConfiguracao(const LinhasConfiguracao&) = delete;
  LinhasConfiguracao& operator=(const LinhasConfiguracao&) = delete;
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
    std::string dentro;
    if (a != std::string::npos) dentro = l.substr(a, l.find_last_not_of(" \t\r") + 1 - a);
    apagar(&l);
    return dentro;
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
  LinhasConfiguracao f(modo_texto(bytes));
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
  c.servidor = linha_de_servidor(c.ligacao, &c.nao_servidor);
  c.pagina = f.linha_inteira();
  return c;
}

bool linha_de_servidor(const std::string& linha, std::string* porque) {
  porque->clear();
  if (linha.empty()) return false;
  if (linha.rfind("postgresql://", 0) == 0 || linha.rfind("postgres://", 0) == 0) return true;
  // libpq's own parser knows its keywords: whatever it takes is a
  // connection text, whatever it refuses is not, but for a text that names
  // a host or a database, which was meant as one and must not be run on
  // the files by mistake.
  char* queixa = nullptr;
  if (PQconninfoOption* o = PQconninfoParse(linha.c_str(), &queixa)) {
    PQconninfoFree(o);
    return true;
  }
  if (queixa != nullptr) PQfreemem(queixa);
  if (linha.find("host=") != std::string::npos || linha.find("dbname=") != std::string::npos) return true;
  *porque = "nao e um URI postgresql:// nem palavras chave=valor de ligacao";
  return false;
}

LeituraNome nome_em_utf8(const std::string& nome, std::string* utf8) {
  utf8->clear();
  if (utf8_valido(nome)) {
    *utf8 = nome;
    return LeituraNome::kUtf8;
  }
  if (nome.find('\0') != std::string::npos) return LeituraNome::kIlegivel;
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return LeituraNome::kIlegivel;
  std::string entrada = nome;
  // Every Windows-1252 byte is at most three bytes of UTF-8.
  std::string saida(nome.size() * 3, '\0');
  char* de = &entrada[0];
  char* para = &saida[0];
  std::size_t resta_de = entrada.size(), resta_para = saida.size();
  const std::size_t k = iconv(cd, &de, &resta_de, &para, &resta_para);
  iconv_close(cd);
  // A byte Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
  // stops the conversion: no guess is made at what it meant.
  if (k == static_cast<std::size_t>(-1) || resta_de != 0) return LeituraNome::kIlegivel;
  saida.resize(saida.size() - resta_para);
  *utf8 = saida;
  return LeituraNome::kWindows1252;
}

void esquecer_ligacao(Configuracao* c) { apagar(&c->ligacao); }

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
  if (!files::read_all(files::calls(), kFicheiroConfig, O_RDWR, &bytes).ok()) console::stop(kErroConfig);

  Configuracao c = ler_configuracao(bytes);
  apagar(&bytes);  // line 8 may hold a password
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
