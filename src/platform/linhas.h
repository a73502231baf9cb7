// Text lines of a file, read and written in large blocks through the file
// seam (ficheiros.h), so that a failing disk is seen as a failure, never as
// the end of the file, and tests can inject it at any call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Reads a file's lines, one block at a time. LF, CR LF and a lone CR each
// end a line (a register saved by an editor that ends lines with CR alone
// is still one record per line). Not copyable.
class LeitorLinhas {
 public:
  static constexpr std::size_t kBloco = std::size_t{1} << 20;
  // A longer line is taken for damage, not data (a zero-filled stretch of a
  // broken disk has no line end): reading stops there with EFBIG instead of
  // growing without bound.
  static constexpr std::size_t kMaxLinha = std::size_t{1} << 20;

  explicit LeitorLinhas(std::size_t bloco = kBloco);
  ~LeitorLinhas();
  LeitorLinhas(const LeitorLinhas&) = delete;
  LeitorLinhas& operator=(const LeitorLinhas&) = delete;

  // Opens `caminho` for reading from its first byte (closing what was
  // open). False with errno when it cannot be opened.
  bool abrir(const char* caminho);
  // Reads the open descriptor `fd` from its first byte; fechar() closes it.
  void adotar(int fd);
  void fechar();
  bool aberto() const { return fd_ >= 0; }

  // The next line into *linha, without its line end. *sem_fim is set when
  // the line is the file's last and had no line end. False at the end of
  // the file, and also when a read failed or a line is longer than
  // kMaxLinha: erro() then tells which, and the lines before it were all
  // the file held up to there.
  bool ler(std::string* linha, bool* sem_fim = nullptr);

  // 0 while every read succeeded; else the errno of the failed read, or
  // EFBIG for an over-long line. Kept after fechar() until the next open.
  int erro() const { return erro_; }
  // True once the file was read to its end without error.
  bool no_fim() const { return fim_ficheiro_ && erro_ == 0; }
  // Lines returned since the file was opened.
  long linhas() const { return linhas_; }

 private:
  void comecar(int fd);
  bool encher();  // the next block into buf_; false at the end or on error

  int fd_ = -1;
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  off_t pos_ = 0;  // file offset just past the block in buf_
  const char* p_ = nullptr;
  const char* fim_ = nullptr;
  // The next CR and LF at or after p_ in the block (fim_ when none), or
  // nullptr when not looked for yet in this block. Each is searched once
  // per stretch, so a file without CR (or LF) costs one search per block.
  const char* cr_ = nullptr;
  const char* lf_ = nullptr;
  bool pendente_cr_ = false;  // a line ended with CR as the block's last byte
  bool fim_ficheiro_ = false;
  int erro_ = 0;
  long linhas_ = 0;
};

// Collects bytes in a large block and hands each full block to a
// destination. The first failure is kept: later bytes are dropped and
// despejar() reports it, so a caller checks once, before it commits.
class EscritorLinhas {
 public:
  // Takes all n bytes or returns false with errno set.
  using Destino = bool (*)(void* contexto, const char* dados, std::size_t n);

  EscritorLinhas(Destino destino, void* contexto, std::size_t bloco = LeitorLinhas::kBloco);
  EscritorLinhas(const EscritorLinhas&) = delete;
  EscritorLinhas& operator=(const EscritorLinhas&) = delete;

  void escrever(std::string_view bytes);
  // `conteudo` and CR LF.
  void escrever_linha(std::string_view conteudo);
  // Hands every collected byte to the destination. False when this or any
  // earlier hand-over failed (erro() has its errno).
  bool despejar();

  int erro() const { return erro_; }
  // Drops what is collected and the kept failure: a fresh start for the
  // same destination.
  void reiniciar() {
    n_ = 0;
    entregue_ = 0;
    erro_ = 0;
  }
  // Bytes taken so far (handed over or still collected).
  off_t escrito() const { return entregue_ + static_cast<off_t>(n_); }

 private:
  Destino destino_;
  void* contexto_;
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  std::size_t n_ = 0;
  off_t entregue_ = 0;
  int erro_ = 0;
};
