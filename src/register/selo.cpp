#include "register/selo.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "register/diario.h"

namespace {

// The digest, fetched once: an implicit fetch on every call costs more than
// hashing a journal line.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md != nullptr ? md : EVP_sha256();
}

// The bytes a sealed line's seal covers: up to and with its last ";".
std::string_view corpo_de(std::string_view linha) {
  const std::size_t p = linha.rfind(';');
  return p == std::string_view::npos ? std::string_view() : linha.substr(0, p + 1);
}

// Reads `l` as a journal line: false when it is none. *selado when it
// carries a seal (into m->selo).
bool ler(std::string_view l, Movimento* m, bool* selado) {
  const bool ok = ler_movimento(l, m);
  *selado = ok && !m->selo.empty();
  return ok;
}

}  // namespace

std::string selo_de(std::string_view anterior, std::string_view corpo) {
  // One context per thread, made once: a journal of a million lines is
  // checked line by line.
  struct Contexto {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Contexto() { EVP_MD_CTX_free(ctx); }
  };
  thread_local const Contexto c;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (c.ctx == nullptr || EVP_DigestInit_ex(c.ctx, sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(c.ctx, anterior.data(), anterior.size()) != 1 ||
      EVP_DigestUpdate(c.ctx, corpo.data(), corpo.size()) != 1 || EVP_DigestFinal_ex(c.ctx, md, &n) != 1) {
    // Only an allocation failure inside libcrypto gets here: a seal that
    // cannot be made must not be written as a wrong one.
    std::abort();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string s(2 * n, '0');
  for (unsigned int k = 0; k < n; ++k) {
    s[2 * k] = kHex[md[k] >> 4];
    s[2 * k + 1] = kHex[md[k] & 15];
  }
  return s;
}

bool e_selo(std::string_view s) {
  if (s.size() != kTamanhoSelo) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string selar_linha(std::string_view linha, std::string_view anterior) {
  std::string s;
  s.reserve(linha.size() + 1 + kTamanhoSelo);
  s.append(linha);
  s.push_back(';');
  s += selo_de(anterior, s);
  return s;
}

const char* texto_quebra(Quebra q) {
  switch (q) {
    case Quebra::kAlterada:
      return "linha alterada";
    case Quebra::kRetirada:
      return "linha retirada antes desta";
    case Quebra::kAcrescentada:
      return "linha acrescentada";
    case Quebra::kNenhuma:
      break;
  }
  return "";
}

bool ConferirSelos::linha(std::string_view l, Movimento* dado) {
  ++r_.linhas;
  Movimento proprio;
  Movimento& m = dado != nullptr ? *dado : proprio;
  if (decidido_ || suspeita_) {
    if (suspeita_) decidir(l, true);
    return dado != nullptr && ler_movimento(l, &m);
  }
  bool selado = false;
  const bool lido = ler(l, &m, &selado);
  if (selado && selo_de(selado_ ? std::string_view(anterior_) : std::string_view(), corpo_de(l)) == m.selo) {
    if (!selado_) r_.primeira = r_.linhas;
    selado_ = true;
    anterior_ = m.selo;
    r_.ultimo = m.selo;
    numero_anterior_ = m.numero;
    ++r_.seladas;
    return true;
  }
  if (!selado && !selado_) {
    // A line from before the seal (or the heading): kept as it is.
    if (lido) numero_anterior_ = m.numero;
    return lido;
  }
  suspeita_ = true;
  suspeita_lida_ = lido;
  suspeita_selada_ = selado;
  suspeita_selo_ = selado ? m.selo : std::string();
  suspeita_numero_ = lido ? m.numero : 0;
  r_.linha_quebra = r_.linhas;
  r_.numero_quebra = suspeita_numero_;
  return lido;
}

void ConferirSelos::decidir(std::string_view seguinte, bool ha_seguinte) {
  decidido_ = true;
  suspeita_ = false;
  // Numbers go 1, 2, 3...: one that skips after the last good line says a
  // line went.
  const bool salto = suspeita_lida_ && suspeita_numero_ > numero_anterior_ + 1;
  if (ha_seguinte) {
    Movimento n;
    bool selado = false;
    ler(seguinte, &n, &selado);
    if (selado) {
      const std::string_view corpo = corpo_de(seguinte);
      if (selo_de(selado_ ? std::string_view(anterior_) : std::string_view(), corpo) == n.selo) {
        // The next line follows the one before the suspect: it was put in.
        r_.quebra = Quebra::kAcrescentada;
        return;
      }
      if (suspeita_selada_ && selo_de(suspeita_selo_, corpo) == n.selo) {
        // The chain goes on from the suspect's own seal: the line kept its
        // seal and lost its bytes, or the lines before it went.
        r_.quebra = salto ? Quebra::kRetirada : Quebra::kAlterada;
        return;
      }
    }
  }
  if (salto) {
    r_.quebra = Quebra::kRetirada;
  } else if (suspeita_lida_ && !suspeita_selada_) {
    // An unsealed journal line among sealed ones: no terminal wrote it.
    r_.quebra = Quebra::kAcrescentada;
  } else {
    r_.quebra = Quebra::kAlterada;
  }
}

const ResultadoSelos& ConferirSelos::fim() {
  if (suspeita_) decidir(std::string_view(), false);
  return r_;
}
