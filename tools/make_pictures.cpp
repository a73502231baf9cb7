// Writes every screen picture of the terminal as PNG data under the file name
// the screens load ("modo.dll", "teclado.dll", ...) into a folder.
//
//   make_pictures [folder]     (default: img)
//
// The pictures are painted from the hit rectangle tables (painter.h),
// so run this again after a table changes and commit the result.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "painter.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "uso: %s [pasta]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argc == 2 ? argv[1] : "img";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "nao foi possivel criar %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  for (const painter::Picture& pic : painter::all()) {
    // The names end in ".dll", which imwrite cannot map to a format: encode
    // as PNG and write the bytes.
    std::vector<uchar> png;
    if (!cv::imencode(".png", pic.paint(), png)) {
      std::fprintf(stderr, "nao foi possivel codificar %s\n", pic.file);
      return 1;
    }
    const std::filesystem::path target = folder / pic.file;
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    f.close();
    if (!f) {
      std::fprintf(stderr, "nao foi possivel escrever %s\n", target.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", target.c_str(), png.size());
  }
  return 0;
}
