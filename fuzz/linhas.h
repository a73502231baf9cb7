// The fuzz targets' own account of how a register file splits into lines,
// written apart from the reader it checks: a file that holds an LF has LF
// line ends (LF or CR LF ends a line; any other CR is the line's own, but
// for one as the file's very last byte); a file without LF has CR line
// ends (CR, or CR LF, ends a line). The inputs are far below the reader's
// block, so "holds an LF" is the whole input's.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct LinhaReferencia {
  std::string_view texto;
  bool sem_fim;  // the input's last line, without a line end
};

inline std::vector<LinhaReferencia> linhas_referencia(std::string_view todo) {
  std::vector<LinhaReferencia> v;
  const bool fins_lf = todo.find('\n') != std::string_view::npos;
  std::size_t pos = 0;
  while (pos < todo.size()) {
    if (fins_lf) {
      const std::size_t lf = todo.find('\n', pos);
      if (lf == std::string_view::npos) {
        std::string_view t = todo.substr(pos);
        const bool cr_final = t.back() == '\r';
        if (cr_final) t.remove_suffix(1);
        v.push_back({t, !cr_final});
        break;
      }
      std::string_view t = todo.substr(pos, lf - pos);
      if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
      v.push_back({t, false});
      pos = lf + 1;
    } else {
      const std::size_t cr = todo.find('\r', pos);
      if (cr == std::string_view::npos) {
        v.push_back({todo.substr(pos), true});
        break;
      }
      v.push_back({todo.substr(pos, cr - pos), false});
      pos = cr + 1;
    }
  }
  return v;
}
