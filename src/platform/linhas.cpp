/*
 * Splits a file into lines and gathers output into blocks, both over one fixed buffer per object.
 * The reader refills its buffer when it is used up and joins a line that spans several blocks. The
 * writer copies bytes in until the block is full and then passes it to the destination callback.
 * Each side keeps its first error and does no more I/O until it is started afresh. Bytes still in
 * the writer's block leave only through despejar(), so a caller must end with it.
 */
#include "platform/linhas.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ficheiros.h"

namespace {

// Where `c` next stands in [p, fim), or fim.
const char* proximo(const char* p, const char* fim, char c) {
  const void* q = std::memchr(p, c, static_cast<std::size_t>(fim - p));
  return q ? static_cast<const char*>(q) : fim;
}

}  // namespace

LeitorLinhas::LeitorLinhas(std::size_t bloco) : cap_(bloco), buf_(new char[bloco]) {}

LeitorLinhas::~LeitorLinhas() { fechar(); }

void LeitorLinhas::comecar(int fd) {
  fechar();
  fd_ = fd;
  pos_ = 0;
  // An empty range makes the first ler() fetch a block.
  p_ = fim_ = buf_.get();
  cr_ = lf_ = nullptr;
  pendente_cr_ = false;
  fim_ficheiro_ = false;
  erro_ = 0;
  linhas_ = 0;
}

bool LeitorLinhas::abrir(const char* caminho) {
  const int fd = ficheiros::env().abrir(caminho, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  comecar(fd);
  return true;
}

void LeitorLinhas::adotar(int fd) { comecar(fd); }

void LeitorLinhas::fechar() {
  if (fd_ < 0) return;
  // Closing must not change the errno a caller may still want to read.
  const int erro = errno;
  ficheiros::env().fechar(fd_);
  errno = erro;
  fd_ = -1;
}

bool LeitorLinhas::encher() {
  if (fd_ < 0 || fim_ficheiro_ || erro_ != 0) return false;
  for (;;) {
    // The offset goes with each read and moves only on success, so a retry after EINTR asks for
    // the same block.
    const ssize_t k = ficheiros::env().ler(fd_, buf_.get(), cap_, pos_);
    if (k > 0) {
      pos_ += k;
      p_ = buf_.get();
      fim_ = p_ + k;
      cr_ = lf_ = nullptr;
      return true;
    }
    if (k == 0) {
      fim_ficheiro_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    erro_ = errno != 0 ? errno : EIO;
    return false;
  }
}

bool LeitorLinhas::ler(std::string* linha, bool* sem_fim) {
  if (sem_fim) *sem_fim = false;
  bool parte = false;  // some of this line is already in *linha
  for (;;) {
    if (p_ == fim_ && !encher()) {
      // Text already gathered at the end of the file is a last line without a line end; after an
      // error it is not returned as a line.
      if (erro_ != 0 || !parte) {
        if (!parte) linha->clear();
        return false;
      }
      if (sem_fim) *sem_fim = true;
      ++linhas_;
      return true;
    }
    if (pendente_cr_) {
      // The CR that ended the last line was a block's last byte: an LF
      // right after it belongs to that line end.
      pendente_cr_ = false;
      // If that LF was all the block held, the next block must be fetched before looking for a
      // line.
      if (*p_ == '\n' && ++p_ == fim_) continue;
    }
    if (cr_ == nullptr || cr_ < p_) cr_ = proximo(p_, fim_, '\r');
    if (lf_ == nullptr || lf_ < p_) lf_ = proximo(p_, fim_, '\n');
    const char* const fim_linha = std::min(cr_, lf_);
    const std::size_t n = static_cast<std::size_t>(fim_linha - p_);
    // Until parte is set, *linha still holds the caller's old text, which must not count.
    if ((parte ? linha->size() : 0) + n > kMaxLinha) {
      erro_ = EFBIG;
      return false;
    }
    if (parte) {
      linha->append(p_, n);
    } else {
      linha->assign(p_, n);
      parte = true;
    }
    if (fim_linha == fim_) {  // the line goes on in the next block
      p_ = fim_;
      continue;
    }
    p_ = fim_linha + 1;
    if (*fim_linha == '\r') {
      if (p_ == fim_) {
        pendente_cr_ = true;
      } else if (*p_ == '\n') {
        ++p_;
      }
    }
    ++linhas_;
    return true;
  }
}

EscritorLinhas::EscritorLinhas(Destino destino, void* contexto, std::size_t bloco)
    : destino_(destino), contexto_(contexto), cap_(bloco), buf_(new char[bloco]) {}

void EscritorLinhas::escrever(std::string_view bytes) {
  if (erro_ != 0) return;
  while (!bytes.empty()) {
    // With a block of 4, 10 bytes go out as 4 and 4, and 2 stay collected.
    if (n_ == cap_ && !despejar()) return;
    const std::size_t k = std::min(cap_ - n_, bytes.size());
    std::memcpy(buf_.get() + n_, bytes.data(), k);
    n_ += k;
    bytes.remove_prefix(k);
  }
}

void EscritorLinhas::escrever_linha(std::string_view conteudo) {
  if (erro_ == 0 && cap_ - n_ >= conteudo.size() + 2) {
    // The usual case: the whole line fits in the block.
    char* const d = buf_.get() + n_;
    std::memcpy(d, conteudo.data(), conteudo.size());
    d[conteudo.size()] = '\r';
    d[conteudo.size() + 1] = '\n';
    n_ += conteudo.size() + 2;
    return;
  }
  escrever(conteudo);
  escrever("\r\n");
}

bool EscritorLinhas::despejar() {
  if (erro_ != 0) return false;
  if (n_ == 0) return true;
  // Cleared so that a stale errno is not taken for the destination's; a failure that sets none
  // becomes EIO.
  errno = 0;
  if (!destino_(contexto_, buf_.get(), n_)) {
    erro_ = errno != 0 ? errno : EIO;
    return false;
  }
  entregue_ += static_cast<off_t>(n_);
  n_ = 0;
  return true;
}
