#include "ui/desenho.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/field_pixels.h"
#include "support/file_faults.h"
#include "support/fixture.h"

namespace {

// Every screen picture comes in through the file seam, pixel for pixel what
// OpenCV's own reader makes of the file.
TEST(Carregar, EveryPictureReadsAsImreadReadsIt) {
  TempWorkdir wd;
  reset_globals();
  for (const char* nome : {"img/modo.dll", "img/teclado.dll", "img/cartao.dll", "img/valor.dll",
                           "img/criar.dll", "img/qwerty.dll", "img/search.dll"}) {
    FaultyFiles faults;
    files::use_calls(&faults.table());
    cv::Mat img;
    const bool ok = carregar(img, nome);
    files::use_calls(nullptr);
    ASSERT_TRUE(ok) << nome;
    EXPECT_TRUE(same_pixels(img, cv::imread(nome, cv::IMREAD_COLOR))) << nome;
    EXPECT_EQ(faults.count(files::Call::kOpen), 1) << nome;
    EXPECT_GE(faults.count(files::Call::kPread), 1) << nome;
  }
}

// A picture that cannot be read whole is no picture: an empty image and
// false, never a half-decoded one, and the old content is not kept.
TEST(Carregar, AFailedReadOrAMissingFileGivesNoPicture) {
  TempWorkdir wd;
  reset_globals();
  struct Caso {
    const char* nome;
    const char* ficheiro;
    files::Call falha;
    int erro;
  };
  const Caso casos[] = {
      {"read error", "img/valor.dll", files::Call::kPread, EIO},
      {"cannot open", "img/valor.dll", files::Call::kOpen, EACCES},
      {"missing", "img/nao_existe.dll", files::Call::kAccess, 0},
  };
  for (const Caso& c : casos) {
    reset_globals();  // nothing decoded before
    FaultyFiles faults;
    faults.cap_transfers(4096);  // several reads, the second one failing
    if (c.erro != 0) faults.fail(c.falha, c.falha == files::Call::kPread ? 2 : 1, c.erro);
    cv::Mat img(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    files::use_calls(&faults.table());
    const bool ok = carregar(img, c.ficheiro);
    files::use_calls(nullptr);
    EXPECT_FALSE(ok) << c.nome;
    EXPECT_TRUE(img.empty()) << c.nome;
  }
}

// Bytes that are no picture at all (a truncated or zero-filled file).
TEST(Carregar, BytesThatAreNoPictureGiveNoPicture) {
  TempWorkdir wd(false);
  reset_globals();
  write_file("vazio.dll", "");
  write_file("lixo.dll", std::string(4096, '\0'));
  for (const char* nome : {"vazio.dll", "lixo.dll"}) {
    cv::Mat img;
    EXPECT_FALSE(carregar(img, nome)) << nome;
    EXPECT_TRUE(img.empty()) << nome;
  }
}

// A picture decoded once is copied while its file stays the same; a file
// replaced (another inode, size or time) or removed is read again, so a
// changed picture shows and a removed one is missed as before.
TEST(Carregar, AnUnchangedFileIsDecodedOnceAndAChangedOneAgain) {
  TempWorkdir wd(false);
  reset_globals();
  const cv::Mat azul(8, 8, CV_8UC3, cv::Scalar(255, 0, 0)), verde(8, 8, CV_8UC3, cv::Scalar(0, 255, 0));
  auto escrever_png = [](const std::string& nome, const cv::Mat& img) {
    std::vector<uchar> png;
    cv::imencode(".png", img, png);
    write_file(nome + ".tmp", std::string(png.begin(), png.end()));
    std::rename((nome + ".tmp").c_str(), nome.c_str());  // a new inode, as an editor saves
  };
  escrever_png("p.dll", azul);
  FaultyFiles faults;
  files::use_calls(&faults.table());
  cv::Mat a, b, c;
  ASSERT_TRUE(carregar(a, "p.dll"));
  ASSERT_TRUE(carregar(b, "p.dll"));
  EXPECT_EQ(faults.count(files::Call::kOpen), 1) << "decoded twice";
  EXPECT_TRUE(same_pixels(a, azul));
  EXPECT_TRUE(same_pixels(b, azul));
  EXPECT_NE(a.data, b.data) << "two loads share their pixels: drawing on one would change the other";
  // Forgotten, the same file is decoded again.
  esquecer_imagens_lidas();
  ASSERT_TRUE(carregar(b, "p.dll"));
  EXPECT_EQ(faults.count(files::Call::kOpen), 2) << "still copied after esquecer_imagens_lidas";
  EXPECT_TRUE(same_pixels(b, azul));
  escrever_png("p.dll", verde);
  ASSERT_TRUE(carregar(c, "p.dll"));
  EXPECT_TRUE(same_pixels(c, verde));
  EXPECT_EQ(faults.count(files::Call::kOpen), 3);
  std::remove("p.dll");
  EXPECT_FALSE(carregar(c, "p.dll"));
  EXPECT_TRUE(c.empty());
  files::use_calls(nullptr);
}

}  // namespace
