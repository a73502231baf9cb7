#include "screens/leitor_cartao.h"

#include <cstddef>
#include <cstdlib>

namespace {
// Characters a reader string may hold between its leading character and "_".
constexpr std::size_t kMaxLeitor = 8;
}  // namespace

bool LeitorCartao::tecla(int codigo) {
  const char c = static_cast<char>(codigo & 0xFF);
  if (primeiro_) {
    // The leading character is dropped whatever it is, unless it is "_",
    // which ends an empty string.
    primeiro_ = false;
    if (c != '_') return false;
  } else if (c != '_') {
    if (lidos_.size() < kMaxLeitor)
      lidos_.push_back(c);
    else
      excedeu_ = true;
    return false;
  }
  // A sign is no digit: "-34" holds no number, it is not a negative card.
  const int lido = excedeu_ ? 0 : std::atoi(lidos_.c_str());
  numero_ = lido > 0 ? lido : 0;
  lidos_.clear();
  primeiro_ = true;
  excedeu_ = false;
  return true;
}
