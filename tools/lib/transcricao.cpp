/*
 * Turns a captured printer byte stream into a list of lines, cuts and drawer kicks, and that list
 * into text. The decoder walks the bytes once, holding the modes in force and at most one open
 * line; text and unknown bytes open a line when none is open. A line feed, a cut, a drawer kick or
 * the end of the bytes closes it and moves it to the event list, so events keep the order of the
 * stream. Each line and piece stores its own copy of the modes, so formatting needs no decoder
 * state.
 */
#include "transcricao.h"

#include <cstdio>

namespace transcricao {

const char* nome(Alinhamento a) {
  switch (a) {
    case Alinhamento::kCentro:
      return "centro";
    case Alinhamento::kDireita:
      return "dir";
    case Alinhamento::kEsquerda:
      // Leaves the switch for the return below, which also gives the function a result for a value
      // outside the enum.
      break;
  }
  return "esq";
}

namespace {

std::string hex(const std::string& bytes) {
  std::string s;
  // "<0xFF>" takes 6 characters and the terminator, so 8 bytes are enough.
  char b[8];
  // As unsigned char, 0x80 prints as "80"; a signed char would be widened to a negative int and
  // print more digits.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "<0x%02X>", c);
    s += b;
  }
  return s;
}

std::string tamanho(const Estilo& e) { return std::to_string(e.largura) + "x" + std::to_string(e.altura); }

// Parameter of ESC - and ESC a: 0, 1, 2 or the digits '0', '1', '2'; -1 otherwise.
int parametro_012(unsigned char n) {
  if (n <= 2) return n;
  if (n >= '0' && n <= '2') return n - '0';
  return -1;
}

// Keeps a reference to the bytes, which must outlive it, and serves one run: correr() moves the
// event list out.
class Descodificador {
 public:
  explicit Descodificador(const std::string& bytes) : b_(bytes) {}

  std::vector<Evento> correr() {
    while (p_ < b_.size()) passo();
    // Text still waiting for its line feed at the end of the bytes becomes a last, unfed line.
    fechar_linha(false);
    return std::move(eventos_);
  }

 private:
  void passo() {
    const unsigned char c = b_[p_];
    if (c == 0x0A) {
      ++p_;
      // A line feed with no open line still yields an event, so blank lines show, with the modes
      // in force at the feed.
      if (!linha_aberta_) abrir_linha();
      fechar_linha(true);
    } else if (c >= 0x20 && c <= 0x7E) {
      ++p_;
      juntar(Pedaco::kTexto, std::string(1, static_cast<char>(c)));
    } else if (c == 0x1B) {
      esc();
    } else if (c == 0x1D) {
      gs();
    } else {
      ++p_;
      juntar(Pedaco::kDesconhecido, hex(std::string(1, static_cast<char>(c))));
    }
  }

  // The byte k places after the current one, or -1 past the end.
  int ver(std::size_t k) const { return p_ + k < b_.size() ? static_cast<unsigned char>(b_[p_ + k]) : -1; }

  // A known command of `n` bytes that cannot be taken: shown byte by byte.
  void invalido(std::size_t n) {
    // Near the end fewer bytes may be left: for ESC - as the last two bytes, n goes from 3 to 2.
    if (p_ + n > b_.size()) n = b_.size() - p_;
    juntar(Pedaco::kDesconhecido, hex(b_.substr(p_, n)));
    p_ += n;
  }

  void esc() {
    switch (ver(1)) {
      case 'i':
        p_ += 2;
        // The pending line must be stored before the cut, or the transcript would show the two in
        // the wrong order.
        fechar_linha(false);
        eventos_.emplace_back();
        eventos_.back().tipo = Evento::kCorte;
        return;
      case '-': {
        const int n = ver(2) < 0 ? -1 : parametro_012(static_cast<unsigned char>(ver(2)));
        if (n < 0) return invalido(3);
        p_ += 3;
        estilo_.sublinhado = n;
        marca("{sub" + std::to_string(n) + "}");
        return;
      }
      case 'a': {
        const int n = ver(2) < 0 ? -1 : parametro_012(static_cast<unsigned char>(ver(2)));
        if (n < 0) return invalido(3);
        p_ += 3;
        estilo_.alinhamento = n == 1   ? Alinhamento::kCentro
                              : n == 2 ? Alinhamento::kDireita
                                       : Alinhamento::kEsquerda;
        marca(std::string("{") + nome(estilo_.alinhamento) + "}");
        return;
      }
      case 'p': {
        const int m = ver(2);
        // A byte at offset 4 proves that all five are there, so the reads of offsets 2 and 3 are
        // in range too.
        if (ver(4) < 0 || !(m == 0 || m == 1 || m == '0' || m == '1')) return invalido(5);
        Evento e;
        e.tipo = Evento::kGaveta;
        e.pino = (m == 1 || m == '1') ? 5 : 2;
        e.ligado_ms = ver(3) * 2;
        e.desligado_ms = ver(4) * 2;
        p_ += 5;
        fechar_linha(false);
        eventos_.push_back(e);
        return;
      }
      default:
        // Just the ESC is consumed; the byte after it is decoded on its own, so ESC @ x shows as
        // "<0x1B>@x".
        invalido(1);
    }
  }

  void gs() {
    if (ver(1) != '!') return invalido(1);
    const int n = ver(2);
    if (n < 0 || (n >> 4) > 7 || (n & 0x0F) > 7) return invalido(3);
    p_ += 3;
    // The high nibble holds width minus one, the low nibble height minus one: 0x01 gives 1x2 and
    // 0x22 gives 3x3.
    estilo_.largura = (n >> 4) + 1;
    estilo_.altura = (n & 0x0F) + 1;
    marca("{" + tamanho(estilo_) + "}");
  }

  void abrir_linha() {
    linha_ = Evento{};
    linha_.estilo = estilo_;
    linha_aberta_ = true;
  }

  // A command's mark: only in mid-line; at a line's start the new style
  // shows in the line's brackets.
  void marca(const std::string& texto) {
    if (linha_aberta_) linha_.pedacos.push_back(Pedaco{Pedaco::kMarca, texto, estilo_});
  }

  void juntar(Pedaco::Tipo tipo, const std::string& texto) {
    if (!linha_aberta_) abrir_linha();
    auto& v = linha_.pedacos;
    // Neighbouring bytes of one kind and style share a piece. A mark in between is a piece of
    // another type, so the text after it starts a new one.
    if (!v.empty() && v.back().tipo == tipo && v.back().estilo == estilo_) {
      v.back().texto += texto;
    } else {
      v.push_back(Pedaco{tipo, texto, estilo_});
    }
  }

  void fechar_linha(bool alimentada) {
    // Lets a cut, a kick or the end call this without a pending line; no empty event appears.
    if (!linha_aberta_) return;
    linha_.alimentada = alimentada;
    eventos_.push_back(std::move(linha_));
    linha_aberta_ = false;
  }

  const std::string& b_;
  std::size_t p_ = 0;
  Estilo estilo_;
  Evento linha_;
  bool linha_aberta_ = false;
  std::vector<Evento> eventos_;
};

}  // namespace

std::vector<Evento> descodificar(const std::string& bytes) { return Descodificador(bytes).correr(); }

std::string formatar(const std::vector<Evento>& eventos) {
  std::string s;
  for (const Evento& e : eventos) {
    switch (e.tipo) {
      case Evento::kCorte:
        s += "--- corte ---\n";
        break;
      case Evento::kGaveta:
        s += "--- gaveta: pino " + std::to_string(e.pino) + ", " + std::to_string(e.ligado_ms) + " ms / " +
             std::to_string(e.desligado_ms) + " ms ---\n";
        break;
      case Evento::kLinha: {
        s += "[";
        s += nome(e.estilo.alinhamento);
        s += " " + tamanho(e.estilo);
        if (e.estilo.sublinhado > 0) s += " sub" + std::to_string(e.estilo.sublinhado);
        s += "]";
        if (!e.pedacos.empty()) s += " ";
        for (const Pedaco& p : e.pedacos) s += p.texto;
        // The flag tells a line broken off by a cut, a kick or the end from one that was fed.
        if (!e.alimentada) s += " <sem LF>";
        s += "\n";
        break;
      }
    }
  }
  return s;
}

std::string transcrever(const std::string& bytes) { return formatar(descodificar(bytes)); }

}  // namespace transcricao
