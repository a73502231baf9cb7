#include "register/registo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "funcoes.h"
#include "platform/console.h"
#include "register/dinheiro.h"
#include "register/ficheiros.h"

namespace {

// The pass streams read and write through large buffers: a register of a
// million lines then costs a few dozen system calls each way. At most one
// register stream and one scratch stream of a pass are open at a time.
constexpr std::size_t kBufferPasse = std::size_t{1} << 20;
alignas(64) char buffer_cliente[kBufferPasse];
alignas(64) char buffer_temp[kBufferPasse];

// getdelim's line buffer, kept from line to line so that reading allocates
// only when a line is longer than every line before it.
char* linha_buf = nullptr;
std::size_t linha_cap = 0;

// The scratch stream is a stdio stream whose writes go through the file
// seam (ficheiros.h), so that a full disk while the scratch file is written
// is seen like any other failed write. The descriptor is kept here: the
// commit fsyncs it and copies from it.
struct Rascunho {
  int fd = -1;
  FILE* stream = nullptr;
};
Rascunho rascunho;

ssize_t rascunho_escrever(void* c, const char* dados, std::size_t n) {
  auto* r = static_cast<Rascunho*>(c);
  // A cookie write reports failure by returning 0.
  return ficheiros::escrever_tudo(ficheiros::env(), r->fd, dados, n) < 0 ? 0 : static_cast<ssize_t>(n);
}

int rascunho_fechar(void* c) {
  auto* r = static_cast<Rascunho*>(c);
  const int res = ficheiros::env().fechar(r->fd);
  r->fd = -1;
  r->stream = nullptr;
  return res == 0 ? 0 : EOF;
}

// Creates or empties the scratch file. nullptr when it cannot be opened.
FILE* abrir_rascunho() {
  if (rascunho.stream) {  // never two scratch streams at once
    if (temp == rascunho.stream) temp = nullptr;
    std::fclose(rascunho.stream);
  }
  const int fd = ficheiros::env().abrir(kFicheiroTemp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  rascunho.fd = fd;
  cookie_io_functions_t funcoes{};
  funcoes.write = rascunho_escrever;
  funcoes.close = rascunho_fechar;
  FILE* s = fopencookie(&rascunho, "w", funcoes);
  if (!s) {
    ficheiros::env().fechar(fd);
    rascunho.fd = -1;
    return nullptr;
  }
  std::setvbuf(s, buffer_temp, _IOFBF, sizeof buffer_temp);
  rascunho.stream = s;
  return s;
}

FILE* abrir_registo_passe() {
  FILE* f = std::fopen(kFicheiroRegisto, "r");
  if (f) std::setvbuf(f, buffer_cliente, _IOFBF, sizeof buffer_cliente);
  return f;
}

void fechar(FILE** f) {
  if (*f) std::fclose(*f);
  *f = nullptr;
}

void relatar_falha(int erro) {
  std::fprintf(stderr, "Erro ao gravar ficheiro de clientes (erro %d)\n", erro);
  std::fflush(stderr);
}

// atoi's reading of a card field (leading blanks, an optional sign, digits),
// without its undefined overflow. True when the value is within 1..INT_MAX.
bool valor_cartao(std::string_view s, int* valor) {
  std::size_t p = 0;
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  bool negativo = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negativo = s[p++] == '-';
  long long v = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    v = v * 10 + (s[p] - '0');
    if (v > INT_MAX) return false;  // any further digit only makes it larger
    ++p;
  }
  if (negativo || v < 1) return false;
  *valor = static_cast<int>(v);
  return true;
}

// Copies the rest of the field that starts at *p (up to the next "#" or the
// end of the line) into *campo and moves *p past its "#".
void ler_campo(std::string_view linha, std::size_t* p, std::string* campo) {
  const std::size_t inicio = *p;
  const void* cardinal =
      inicio < linha.size() ? std::memchr(linha.data() + inicio, '#', linha.size() - inicio) : nullptr;
  const std::size_t fim =
      cardinal ? static_cast<std::size_t>(static_cast<const char*>(cardinal) - linha.data()) : linha.size();
  campo->assign(linha.data() + inicio, fim - inicio);
  *p = fim < linha.size() ? fim + 1 : fim;
}

// Copies every line of the register stream `de` to `para`, each with CR LF.
void copiar_linhas(FILE* de, FILE* para) {
  std::string linha;
  while (ler_linha(de, &linha)) escrever_linha(para, linha);
}

}  // namespace

bool parse_record(std::string_view linha, Registo* r) {
  r->ativo = false;
  r->cartao_texto.clear();
  r->cartao_valido = false;
  r->cartao = 0;
  r->saldo_texto.clear();
  r->saldo = 0;
  r->nome.clear();
  if (linha.empty() || linha[0] != '1') return false;
  r->ativo = true;
  // Position 1 (the first "#") is passed over unread.
  std::size_t p = linha.size() < 2 ? linha.size() : 2;
  ler_campo(linha, &p, &r->cartao_texto);
  ler_campo(linha, &p, &r->saldo_texto);
  ler_campo(linha, &p, &r->nome);
  r->cartao_valido = valor_cartao(r->cartao_texto, &r->cartao);
  r->saldo = ler_centimos(r->saldo_texto.data(), r->saldo_texto.size());
  return true;
}

bool ler_linha(FILE* f, std::string* linha, bool* sem_fim) {
  if (sem_fim) *sem_fim = false;
  const ssize_t n = f ? getdelim(&linha_buf, &linha_cap, '\n', f) : -1;
  if (n < 0) {
    linha->clear();
    return false;
  }
  std::size_t tamanho = static_cast<std::size_t>(n);
  const bool com_fim = tamanho > 0 && linha_buf[tamanho - 1] == '\n';
  if (com_fim) {
    --tamanho;
    if (tamanho > 0 && linha_buf[tamanho - 1] == '\r') --tamanho;
  } else if (sem_fim) {
    *sem_fim = true;
  }
  linha->assign(linha_buf, tamanho);
  return true;
}

void escrever_linha(FILE* f, std::string_view conteudo) {
  if (!f) return;
  fwrite_unlocked(conteudo.data(), 1, conteudo.size(), f);
  fwrite_unlocked("\r\n", 1, 2, f);
}

void open_register_pass() {
  close_register_pass();
  cliente = abrir_registo_passe();
  if (!cliente) consola::parar(kErroRegisto);
  temp = abrir_rascunho();
  if (!temp) consola::parar(kErroRegisto);
}

void copy_register_to_scratch() {
  close_register_pass();
  cliente = abrir_registo_passe();
  if (!cliente) consola::parar(kErroRegisto);
  temp = abrir_rascunho();
  if (!temp) consola::parar(kErroRegisto);
  // Line by line, so that every copied line ends with CR LF, the last one
  // too when the hand-edited register had none: what is appended next is a
  // line of its own.
  copiar_linhas(cliente, temp);
  fechar(&cliente);
}

bool commit_scratch() {
  fechar(&cliente);
  if (!temp) {
    relatar_falha(EBADF);
    return false;
  }
  ficheiros::Env& e = ficheiros::env();
  const int fd = temp == rascunho.stream ? rascunho.fd : fileno(temp);
  // 1. The scratch file, complete and durable: from here on a crash leaves
  //    the full new content at least in temp_cliente.dat.
  bool ok = std::fflush(temp) == 0 && !std::ferror(temp);
  ok = ok && fd >= 0 && e.sincronizar(fd) == 0;
  // 2. The new register beside the old one, durable, renamed over it.
  ok = ok && ficheiros::substituir(e, fd, kFicheiroRegisto);
  const int erro = errno;
  fechar(&temp);
  if (!ok) relatar_falha(erro);
  return ok;
}

void close_register_pass() {
  fechar(&cliente);
  fechar(&temp);
}

FILE* abrir_registo_leitura() {
  FILE* f = std::fopen(kFicheiroRegisto, "r");
  if (!f) consola::parar(kErroRegisto);
  return f;
}
