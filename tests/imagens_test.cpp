// The screen pictures: every key is painted inside its hit rectangle, every
// text field is one plain colour that the texts drawn on it stand out from,
// and the files under img/ are the painter's current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "painter.h"
#include "support/fixture.h"
#include "ui/desenho.h"
#include "ui/retangulos.h"

namespace {

// A text a screen draws on a field: where, how large (Hershey simplex, as the
// screens draw it), in which colour, and a typical text.
struct Texto {
  int x, y;
  double escala;
  cv::Scalar cor;
  const char* exemplo;
};

// A plain field of a picture and the texts drawn on it.
struct Campo {
  const char* nome;
  Retangulo area;
  std::vector<Texto> textos;
};

struct Ecra {
  const char* nome;
  const char* ficheiro;  // under img/
  cv::Mat (*pintar)();
  cv::Size tamanho;
  std::vector<Botao> botoes;
  std::vector<Campo> campos;
};

template <std::size_t N>
std::vector<Botao> lista(const Botao (&b)[N]) {
  return std::vector<Botao>(b, b + N);
}

Campo campo(const CampoTexto& c, double escala, const cv::Scalar& cor, const char* exemplo) {
  return {c.nome, c.area, {{c.x, c.y, escala, cor, exemplo}}};
}

const cv::Size kEcra(kLarguraEcra, kAlturaEcra);

// Every key of the keyboard: the letters, digits and special keys, then
// the keys of accented letters.
std::vector<Botao> qwerty_desenhado() {
  std::vector<Botao> v = lista(kQwerty);
  v.insert(v.end(), kQwertyAcentos, kQwertyAcentos + kQwertyAcentosN);
  return v;
}

std::vector<Ecra> ecras() {
  return {
      {"modo",
       "modo.dll",
       painter::modo,
       kEcra,
       lista(kMenu),
       {campo(kMenuMensagem, 1.0, kVermelhoClaro, "Lista impressa para ficheiro"),
        campo(kMenuPergunta, 0.7, kVermelho, "ESTORNAR CREDITO 20.00, cartao 57?")}},
      {"teclado",
       "teclado.dll",
       painter::teclado,
       kEcra,
       lista(kTeclado),
       {campo(kTecladoNumero, 1.0, kLaranja, "12345")}},
      {"cartao",
       "cartao.dll",
       painter::cartao,
       kEcra,
       {},
       {campo(kLeitorNumero, 1.0, kLaranja, "123456789")}},
      {"valor",
       "valor.dll",
       painter::valor,
       kEcra,
       lista(kValor),
       {campo(kValorSaldo, 1.0, kLaranja, "123.45"), campo(kValorSaldo2, 1.0, kLaranja, "123.45"),
        campo(kValorCartao, 1.0, kLaranja, "12345"), campo(kValorMontante, 1.0, kLaranja, "1234.56"),
        campo(kValorNome, 0.7, kPreto, "Joaquim Pagy da Silva"),
        // Accents over the capitals and the cedilla under the baseline.
        campo(kValorNome, 0.7, kPreto,
              "JO\xC3\x83O CONCEI\xC3\x87\xC3\x83O \xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x9A"),
        campo(kValorMensagem, 1.0, kVermelho, "Nao foi possivel gravar")}},
      {"criar",
       "criar.dll",
       painter::criar,
       kEcra,
       lista(kCriar),
       {campo(kCriarNumero, 1.0, kLaranja, "12345"),
        campo(kCriarMensagem, 1.0, kVermelho, "Numero de cartao recusado"),
        campo(kCriarProcurado, 1.0, kVermelhoClaro, "Cartao 123456789 nao encontrado")}},
      {"qwerty",
       "qwerty.dll",
       painter::qwerty,
       cv::Size(kLarguraQwerty, kAlturaQwerty),
       qwerty_desenhado(),
       {campo(kQwertyTexto, 1.0, kPreto, "JOAO PEDRO 123"),
        campo(kQwertyTexto, 1.0, kPreto, "JO\xC3\x83O CONCEI\xC3\x87\xC3\x83O"),
        campo(kQwertyLegenda, 0.42, kVermelhoClaro, "Nome do novo cliente")}},
      {"procura",
       "search.dll",
       painter::procura,
       kEcra,
       {kProcuraFechar},
       {campo(kProcuraTexto, 0.7, kVermelhoClaro, "Silva"),
        // The result lines: both columns, first and last rows, and the
        // warning of too many results.
        {"lista",
         kProcuraLista,
         {{10, 144, 0.5, kPreto, "Joaquim Pagy - 123456789"},
          {10, 144, 0.5, kPreto, "\xC3\x82NGELO CONCEI\xC3\x87\xC3\x83O >> 7"},
          {10, 404, 0.5, kPreto, "Ana Maria - 42"},
          {250, 144, 0.5, kPreto, "Rui Gil - 7"},
          {250, 384, 0.5, kVermelho, "Reformular Pesquisa:"},
          {250, 404, 0.5, kVermelho, "Muitos resultados Obtidos"}}}}},
      {"historico",
       "historico.dll",
       painter::historico,
       kEcra,
       {kHistoricoFechar},
       {campo(kHistoricoCartao, 0.7, kPreto, "Cartao 123456789  Joaquim Pagy da Silva"),
        campo(kHistoricoCartao, 0.7, kPreto, "Cartao 123456789  \xC3\x82NGELO CONCEI\xC3\x87\xC3\x83O"),
        // The first and last lines of the list, every column, and the
        // read-error line.
        {"lista",
         kHistoricoLista,
         {{kHistoricoColunas.quando, kHistoricoColunas.primeira_y, 0.45, kPreto, "2026-12-16 09:00"},
          {kHistoricoColunas.operacao, kHistoricoColunas.primeira_y, 0.45, kPreto, "REIMPRESSAO"},
          {kHistoricoColunas.fim_montante - 80, kHistoricoColunas.primeira_y, 0.45, kPreto, "99999.99"},
          {kHistoricoColunas.fim_valor - 88, kHistoricoColunas.primeira_y, 0.45, kPreto, "-999999.99"},
          {kHistoricoColunas.fim_saldo - 80, kHistoricoColunas.primeira_y + 15 * kHistoricoColunas.passo,
           0.45, kPreto, "999999.99"},
          {kHistoricoColunas.quando, 466, 0.45, kVermelho, "Erro ao ler o diario: historico incompleto"}}}}},
  };
}

void PrintTo(const Ecra& e, std::ostream* os) { *os << e.nome; }

std::string nome_do_ecra(const testing::TestParamInfo<Ecra>& info) { return info.param.nome; }

cv::Vec3b px(const cv::Mat& img, int x, int y) { return img.at<cv::Vec3b>(y, x); }

// Relative luminance of a BGR colour (sRGB).
double luminancia(double b, double g, double r) {
  auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contraste(const cv::Vec3b& a, const cv::Scalar& b) {
  const double la = luminancia(a[0], a[1], a[2]), lb = luminancia(b[0], b[1], b[2]);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int brilho(const cv::Vec3b& c) { return c[0] + c[1] + c[2]; }

// The pixels of an area with its edge lines (esq..dir, topo..fundo): plain
// under the hit test's convention and under the usual half-open one.
cv::Rect lisa(const Retangulo& a) { return cv::Rect(a.esq, a.topo, a.dir - a.esq + 1, a.fundo - a.topo + 1); }

class ImagensEcra : public testing::TestWithParam<Ecra> {
 protected:
  void SetUp() override { img_ = GetParam().pintar(); }
  cv::Mat img_;
};

TEST_P(ImagensEcra, TemOTamanhoDoEcraETresCanaisDe8Bits) {
  EXPECT_EQ(img_.size(), GetParam().tamanho);
  EXPECT_EQ(img_.type(), CV_8UC3);
}

// How far around a hit rectangle the search for the key's pixels reaches.
constexpr int kFolga = 2;

// Every key's painted shape (everything not of the screen colour near its
// rectangle) lies inside the rectangle, centred in it with an equal margin on
// opposite sides, and covers the rectangle's centre. A key painted a pixel
// off in any direction makes two opposite margins differ; one painted further
// off spills out of its rectangle.
TEST_P(ImagensEcra, CadaTeclaFicaDentroDoSeuRetanguloECentrada) {
  for (const Botao& b : GetParam().botoes) {
    SCOPED_TRACE(b.nome);
    const Retangulo& r = b.r;
    // The hit rectangle's pixels: esq+1..dir, topo+1..fundo.
    const cv::Rect hit(r.esq + 1, r.topo + 1, r.dir - r.esq, r.fundo - r.topo);
    const cv::Rect zona =
        cv::Rect(hit.x - kFolga, hit.y - kFolga, hit.width + 2 * kFolga, hit.height + 2 * kFolga) &
        cv::Rect(0, 0, img_.cols, img_.rows);
    ASSERT_EQ(zona.width, hit.width + 2 * kFolga) << "rectangle at the picture's edge";
    ASSERT_EQ(zona.height, hit.height + 2 * kFolga) << "rectangle at the picture's edge";
    int x0 = zona.br().x, y0 = zona.br().y, x1 = -1, y1 = -1;
    for (int y = zona.y; y < zona.br().y; ++y) {
      for (int x = zona.x; x < zona.br().x; ++x) {
        if (px(img_, x, y) == painter::kBackground) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    ASSERT_GE(x1, 0) << "nothing painted";
    EXPECT_GE(x0, hit.x) << "spills over the left edge";
    EXPECT_GE(y0, hit.y) << "spills over the top edge";
    EXPECT_LE(x1, r.dir) << "spills over the right edge";
    EXPECT_LE(y1, r.fundo) << "spills over the bottom edge";
    const int esq = x0 - hit.x, dir = r.dir - x1, topo = y0 - hit.y, fundo = r.fundo - y1;
    EXPECT_EQ(esq, dir) << "not centred across";
    EXPECT_EQ(topo, fundo) << "not centred up and down";
    for (int margem : {esq, dir, topo, fundo}) {
      EXPECT_GE(margem, 1);
      EXPECT_LE(margem, 4) << "the key fills too little of its rectangle";
    }
    const int cx = (r.esq + 1 + r.dir) / 2, cy = (r.topo + 1 + r.fundo) / 2;
    EXPECT_NE(px(img_, cx, cy), painter::kBackground) << "the rectangle's centre is not on the key";
  }
}

// Keys look pressable: a frame darker than the face beside it on all four
// sides, and a light top edge on the face.
TEST_P(ImagensEcra, TeclasTemMolduraEscuraERealceEmCima) {
  for (const Botao& b : GetParam().botoes) {
    SCOPED_TRACE(b.nome);
    const cv::Rect c = painter::key_body(b.r);
    const int cx = c.x + c.width / 2, cy = c.y + c.height / 2;
    const int xd = c.br().x - 1, yf = c.br().y - 1;
    EXPECT_LT(brilho(px(img_, c.x, cy)), brilho(px(img_, c.x + 2, cy))) << "left";
    EXPECT_LT(brilho(px(img_, xd, cy)), brilho(px(img_, xd - 2, cy))) << "right";
    EXPECT_LT(brilho(px(img_, cx, c.y)), brilho(px(img_, cx, c.y + 2))) << "top";
    EXPECT_LT(brilho(px(img_, cx, yf)), brilho(px(img_, cx, yf - 3))) << "bottom";
    EXPECT_GT(brilho(px(img_, cx, c.y + 2)), brilho(px(img_, c.x + 2, cy))) << "no light top edge";
  }
}

TEST_P(ImagensEcra, CadaCampoDeTextoEUmaCorSo) {
  for (const Campo& c : GetParam().campos) {
    SCOPED_TRACE(c.nome);
    const cv::Rect a = lisa(c.area);
    ASSERT_EQ(a & cv::Rect(0, 0, img_.cols, img_.rows), a) << "field outside the picture";
    const cv::Vec3b cor = px(img_, a.x, a.y);
    int outros = 0;
    for (int y = a.y; y < a.br().y; ++y) {
      for (int x = a.x; x < a.br().x; ++x) outros += px(img_, x, y) != cor;
    }
    EXPECT_EQ(outros, 0) << "pixels of another colour in the field";
  }
}

// WCAG's minimum for large text.
constexpr double kContrasteMinimo = 3.0;

TEST_P(ImagensEcra, OsTextosSobressaemDoFundoDoCampo) {
  for (const Campo& c : GetParam().campos) {
    SCOPED_TRACE(c.nome);
    const cv::Vec3b fundo = px(img_, c.area.esq + 1, c.area.topo + 1);
    for (const Texto& t : c.textos) EXPECT_GE(contraste(fundo, t.cor), kContrasteMinimo) << t.exemplo;
  }
}

// Every text, drawn where and as the screen draws it, falls inside its field.
TEST_P(ImagensEcra, OsTextosCabemNoSeuCampo) {
  for (const Campo& c : GetParam().campos) {
    SCOPED_TRACE(c.nome);
    for (const Texto& t : c.textos) {
      cv::Mat1b tinta(img_.size(), static_cast<uchar>(0));
      escrever_hershey(tinta, t.exemplo, {t.x, t.y}, cv::FONT_HERSHEY_SIMPLEX, t.escala, 1, cv::Scalar(255));
      const cv::Rect caixa = cv::boundingRect(tinta);
      ASSERT_FALSE(caixa.empty()) << t.exemplo;
      EXPECT_EQ(caixa & lisa(c.area), caixa)
          << t.exemplo << " at (" << caixa.x << ", " << caixa.y << ") " << caixa.width << "x" << caixa.height;
    }
  }
}

TEST_P(ImagensEcra, OFicheiroEmImgEOPintadoAgora) {
  const std::string caminho = source_dir() + "/img/" + GetParam().ficheiro;
  const std::string bytes = read_file(caminho);
  ASSERT_GE(bytes.size(), 8u) << caminho << " missing; run make_pictures";
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const cv::Mat lido = cv::imread(caminho, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(lido.empty());
  EXPECT_EQ(lido.size(), GetParam().tamanho);
  EXPECT_EQ(lido.type(), CV_8UC3);
  ASSERT_EQ(lido.size(), img_.size());
  ASSERT_EQ(lido.type(), img_.type());
  EXPECT_EQ(cv::norm(lido, img_, cv::NORM_INF), 0.0) << caminho << " is out of date; run make_pictures";
  // The screens load it in colour, as three channels.
  EXPECT_EQ(cv::imread(caminho, cv::IMREAD_COLOR).type(), CV_8UC3);
}

INSTANTIATE_TEST_SUITE_P(Imagens, ImagensEcra, testing::ValuesIn(ecras()), nome_do_ecra);

TEST(ImagensLista, TodasAsImagensComOsNomesQueOsEcrasCarregam) {
  std::set<std::string> esperados;
  for (const Ecra& e : ecras()) esperados.insert(e.ficheiro);
  std::set<std::string> dados;
  for (const painter::Picture& im : painter::all()) {
    SCOPED_TRACE(im.file);
    EXPECT_TRUE(dados.insert(im.file).second) << "listed twice";
    for (const Ecra& e : ecras()) {
      if (im.file == std::string(e.ficheiro)) {
        EXPECT_EQ(cv::norm(im.paint(), e.pintar(), cv::NORM_INF), 0.0) << "another screen's picture";
      }
    }
  }
  EXPECT_EQ(dados, esperados);
}

TEST(ImagensLista, PintarDuasVezesDaOMesmoPixel) {
  for (const painter::Picture& im : painter::all()) {
    SCOPED_TRACE(im.file);
    EXPECT_EQ(cv::norm(im.paint(), im.paint(), cv::NORM_INF), 0.0);
  }
}

// The key body the painter reports is its hit rectangle's pixels less the
// margin on each side.
TEST(ImagensCorpo, CorpoDaTeclaEORetanguloMenosAMargem) {
  struct Caso {
    Retangulo r;
    cv::Rect corpo;
  };
  static_assert(painter::kKeyMargin == 3, "the cases assume a margin of 3");
  const Caso casos[] = {
      {{168, 236, 147, 206}, cv::Rect(172, 151, 62, 53)},
      {{4, 54, 179, 231}, cv::Rect(8, 183, 44, 46)},
      {{10, 396, 309, 356}, cv::Rect(14, 313, 380, 41)},
  };
  for (const Caso& c : casos) EXPECT_EQ(painter::key_body(c.r), c.corpo);
}

}  // namespace
