#include "painter.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/charset.h"
#include "ui/desenho.h"

namespace painter {

const cv::Vec3b kBackground(43, 33, 26);  // dark slate blue

cv::Rect key_body(const Retangulo& r) {
  const int x0 = r.esq + 1 + kKeyMargin, y0 = r.topo + 1 + kKeyMargin;
  const int x1 = r.dir - kKeyMargin, y1 = r.fundo - kKeyMargin;
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

cv::Rect plain_area(const Retangulo& a) {
  return cv::Rect(a.esq, a.topo, a.dir - a.esq + 1, a.fundo - a.topo + 1);
}

namespace {

// ---- Colours (blue, green, red) ----

cv::Vec3f rgb(float r, float g, float b) { return {b, g, r}; }
cv::Scalar scalar(const cv::Vec3f& c) { return cv::Scalar(c[0], c[1], c[2]); }

// kBackground in floats: the screen around everything.
const cv::Vec3f kScreenColour(kBackground[0], kBackground[1], kBackground[2]);
const cv::Vec3f kHeaderColour = rgb(15, 20, 27);    // title bar
const cv::Vec3f kAccentColour = rgb(240, 160, 75);  // brand orange: title bar rule, brand name
const cv::Vec3f kTitleColour = rgb(255, 255, 255);
const cv::Vec3f kSubtitleColour = rgb(156, 170, 186);
const cv::Vec3f kCaptionColour = rgb(200, 210, 222);  // captions next to the fields
const cv::Vec3f kHintColour = rgb(120, 134, 150);     // small hints and the footer
const cv::Vec3f kDisplayColour = rgb(8, 11, 15);      // dark display fields (orange and red texts)
const cv::Vec3f kPaperColour = rgb(255, 255, 255);    // white fields (black texts)
const cv::Vec3f kFrameColour = rgb(92, 108, 126);     // frame round the fields
const cv::Vec3f kWhite = rgb(255, 255, 255);

// How a key is coloured: its face from top to bottom, its frame and its label.
struct Style {
  cv::Vec3f top, bottom, frame, label;
  bool shadow;  // a dark shadow under a light label
};

const Style kLight = {rgb(252, 253, 254), rgb(208, 215, 223), rgb(62, 72, 84), rgb(28, 36, 46), false};
const Style kGreen = {rgb(92, 196, 116), rgb(36, 138, 68), rgb(18, 84, 40), kWhite, true};
const Style kAmber = {rgb(255, 204, 102), rgb(232, 150, 36), rgb(140, 84, 8), rgb(40, 26, 4), false};
const Style kRed = {rgb(238, 96, 86), rgb(188, 42, 38), rgb(112, 20, 16), kWhite, true};
const Style kBlue = {rgb(86, 156, 234), rgb(32, 98, 188), rgb(16, 56, 116), kWhite, true};
const Style kSlate = {rgb(150, 164, 182), rgb(92, 106, 124), rgb(44, 52, 64), kWhite, true};

const Style& style_of(const char* name) {
  struct Pair {
    const char* name;
    const Style* style;
  };
  static const Pair pairs[] = {
      {"ok", &kGreen},       {"confirmar", &kGreen}, {"creditar", &kGreen}, {"limpar", &kAmber},
      {"apagar", &kAmber},   {"sair", &kRed},        {"anular", &kRed},     {"voltar", &kSlate},
      {"cancelar", &kSlate}, {"fechar", &kSlate},    {"procurar", &kBlue},  {"teclado", &kBlue},
      {"leitor", &kBlue},    {"lista", &kBlue},      {"pagar", &kBlue},
  };
  for (const Pair& p : pairs) {
    if (std::strcmp(p.name, name) == 0) return *p.style;
  }
  return kLight;  // digits, letters, the decimal point, the space bar
}

cv::Vec3f mix(const cv::Vec3f& a, const cv::Vec3f& b, float t) { return a * (1.0f - t) + b * t; }

// ---- Shapes ----

// Coverage (0..1) of a rounded rectangle filling `size`, anti-aliased by
// drawing it four times larger and shrinking it.
cv::Mat1f coverage(cv::Size size, int radius) {
  constexpr int k = 4;
  const int w = size.width * k, h = size.height * k;
  radius = std::max(0, std::min(radius, std::min(size.width, size.height) / 2 - 1));
  const int r = radius * k;
  cv::Mat1b big(h, w, static_cast<uchar>(0));
  cv::rectangle(big, cv::Rect(r, 0, w - 2 * r, h), cv::Scalar(255), cv::FILLED);
  cv::rectangle(big, cv::Rect(0, r, w, h - 2 * r), cv::Scalar(255), cv::FILLED);
  if (r > 0) {
    for (cv::Point c : {cv::Point(r, r), cv::Point(w - 1 - r, r), cv::Point(r, h - 1 - r),
                        cv::Point(w - 1 - r, h - 1 - r)}) {
      cv::circle(big, c, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    }
  }
  cv::Mat1b small;
  cv::resize(big, small, size, 0, 0, cv::INTER_AREA);
  cv::Mat1f f;
  small.convertTo(f, CV_32F, 1.0 / 255.0);
  return f;
}

// A raised rounded shape on `box`: a frame `thickness` wide in `style.frame`,
// a face shaded from `style.top` to `style.bottom` with a light top edge and a
// darker bottom lip. Nothing is painted outside `box`.
void paint_raised(cv::Mat& img, cv::Rect box, int radius, int thickness, const Style& style) {
  const cv::Size size = box.size();
  const cv::Mat1f outer = coverage(size, radius);
  cv::Mat1f inner(size, 0.0f);
  const cv::Size inner_size(size.width - 2 * thickness, size.height - 2 * thickness);
  coverage(inner_size, radius - thickness)
      .copyTo(inner(cv::Rect(cv::Point(thickness, thickness), inner_size)));
  const int face_height = inner_size.height;
  for (int y = 0; y < size.height; ++y) {
    const int yf = y - thickness;  // row within the face
    const float t = face_height > 1 ? std::clamp(yf / float(face_height - 1), 0.0f, 1.0f) : 0.0f;
    cv::Vec3f face = mix(style.top, style.bottom, t);
    if (yf == 0) face = mix(face, kWhite, 0.6f);
    if (yf == 1) face = mix(face, kWhite, 0.3f);
    if (yf >= face_height - 3) face = mix(face, style.frame, 0.3f);
    for (int x = 0; x < size.width; ++x) {
      const float a = outer(y, x);
      if (a <= 0.0f) continue;
      const float d = std::min(inner(y, x), a);
      cv::Vec3b& px = img.at<cv::Vec3b>(box.y + y, box.x + x);
      const cv::Vec3f before(px[0], px[1], px[2]);
      const cv::Vec3f colour = before * (1.0f - a) + style.frame * (a - d) + face * d;
      px = cv::Vec3b(cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]),
                     cv::saturate_cast<uchar>(colour[2]));
    }
  }
}

// ---- Text ----

constexpr int kTitleFont = cv::FONT_HERSHEY_DUPLEX;
constexpr int kTextFont = cv::FONT_HERSHEY_SIMPLEX;

// Letters beyond ASCII ("Ç") are drawn as the screens draw them
// (ui/desenho.h): the base letter and its accent.
void write_text(cv::Mat& img, const std::string& s, cv::Point origin, double scale, const cv::Vec3f& colour,
                int thickness = 1, int font = kTextFont) {
  escrever_hershey(img, s, origin, font, scale, thickness, scalar(colour));
}

int text_width(const std::string& s, double scale, int thickness, int font = kTextFont) {
  int base = 0;
  return medir_hershey(s, font, scale, thickness, &base).width;
}

int thickness_for(double scale) { return scale >= 0.55 ? 2 : 1; }

// The gap between two label lines, room for the rule between them.
int line_gap(int high) { return high * 3 / 4 + 3; }

// The largest scale, up to `max_scale`, at which the lines `v` fit `box`
// one above the other.
double scale_to_fit(const std::vector<std::string>& v, cv::Size box, double max_scale) {
  double scale = max_scale;
  for (; scale > 0.35; scale -= 0.05) {
    const int th = thickness_for(scale);
    int base = 0;
    const int high = cv::getTextSize("X", kTitleFont, scale, th, &base).height;
    const int total = int(v.size()) * high + int(v.size() - 1) * line_gap(high);
    int widest = 0;
    for (const std::string& l : v) widest = std::max(widest, text_width(l, scale, th, kTitleFont));
    if (widest <= box.width && total <= box.height) break;
  }
  return scale;
}

// Writes the lines `v` centred in `box` at `scale`.
void write_centred(cv::Mat& img, cv::Rect box, const std::vector<std::string>& v, const Style& style,
                   double scale) {
  const int th = thickness_for(scale);
  int base = 0;
  const int high = cv::getTextSize("X", kTitleFont, scale, th, &base).height;
  const int gap = line_gap(high);
  const int total = int(v.size()) * high + int(v.size() - 1) * gap;
  int y = box.y + (box.height - total + 1) / 2 + high;
  for (const std::string& l : v) {
    const int x = box.x + (box.width - text_width(l, scale, th, kTitleFont) + 1) / 2;
    if (style.shadow) write_text(img, l, {x, y + 1}, scale, style.frame, th, kTitleFont);
    write_text(img, l, {x, y}, scale, style.label, th, kTitleFont);
    y += high + gap;
    if (&l != &v.back()) {
      // A short rule between two choices on one key.
      const int mid = y - high - gap / 2, cx = box.x + box.width / 2, w = box.width / 6;
      cv::line(img, {cx - w, mid}, {cx + w, mid}, scalar(style.label), 1, cv::LINE_AA);
    }
  }
}

// ---- Screen parts ----

cv::Mat canvas(int width, int height) { return cv::Mat(height, width, CV_8UC3, scalar(kScreenColour)); }

constexpr int kHeaderHeight = 70;

// The title bar: a title, a line under it saying what to do, and the brand.
void header(cv::Mat& img, const std::string& title, const std::string& subtitle) {
  cv::rectangle(img, cv::Rect(0, 0, img.cols, kHeaderHeight), scalar(kHeaderColour), cv::FILLED);
  cv::rectangle(img, cv::Rect(0, kHeaderHeight, img.cols, 3), scalar(kAccentColour), cv::FILLED);
  write_text(img, title, {22, 36}, 0.9, kTitleColour, 1, kTitleFont);
  write_text(img, subtitle, {22, 59}, 0.5, kSubtitleColour, 1);
  const std::string brand = "TOLVENAR";
  const int bw = text_width(brand, 0.6, 1, kTitleFont);
  write_text(img, brand, {img.cols - 20 - bw, 30}, 0.6, kAccentColour, 1, kTitleFont);
  const std::string motto = "cartoes de saldo";
  write_text(img, motto, {img.cols - 20 - text_width(motto, 0.4, 1), 50}, 0.4, kSubtitleColour, 1);
}

// A caption: small light text with its baseline at `origin`.
void caption(cv::Mat& img, const std::string& s, cv::Point origin, double scale = 0.6) {
  write_text(img, s, origin, scale, kCaptionColour, 1, kTitleFont);
}

void hint(cv::Mat& img, const std::string& s, cv::Point origin, double scale = 0.45) {
  write_text(img, s, origin, scale, kHintColour, 1);
}

// A text field: its plain area in `colour`, framed `frame` pixels wide just
// outside it.
void field(cv::Mat& img, const Retangulo& area, const cv::Vec3f& colour, int frame = 2) {
  const cv::Rect plain = plain_area(area);
  const cv::Rect outer(plain.x - frame, plain.y - frame, plain.width + 2 * frame, plain.height + 2 * frame);
  cv::rectangle(img, outer & cv::Rect(0, 0, img.cols, img.rows), scalar(kFrameColour), cv::FILLED);
  cv::rectangle(img, plain, scalar(colour), cv::FILLED);
}

void display(cv::Mat& img, const CampoTexto& c) { field(img, c.area, kDisplayColour); }
void paper(cv::Mat& img, const CampoTexto& c) { field(img, c.area, kPaperColour); }

// What a key shows, line by line: its table label, with a word for the
// space bar and "A / B" on two lines.
std::vector<std::string> shown_label(const Botao& b) {
  const std::string r = b.rotulo;
  if (r == " ") return {"ESPACO"};
  const std::size_t slash = r.find(" / ");
  if (slash != std::string::npos) return {r.substr(0, slash), r.substr(slash + 3)};
  return {r};
}

bool single_char(const Botao& b) { return charset::decode(b.rotulo).size() == 1 && b.rotulo[0] != ' '; }

// Where a key's label goes: its body less a padding, a pixel high above the
// darker bottom lip.
cv::Rect label_box(const Botao& b) {
  const cv::Rect c = key_body(b.r);
  const int p = single_char(b) ? 4 : 5;
  return cv::Rect(c.x + p, c.y + p - 1, c.width - 2 * p, c.height - 2 * p);
}

// Keys whose labels are drawn at one size: all single characters, and word
// keys of about the same size.
bool same_size(const Botao& a, const Botao& b) {
  if (single_char(a) || single_char(b)) return single_char(a) && single_char(b);
  const cv::Rect ca = key_body(a.r), cb = key_body(b.r);
  return std::abs(ca.width - cb.width) <= 12 && std::abs(ca.height - cb.height) <= 4;
}

// A left arrow for the backspace key.
void backspace_arrow(cv::Mat& img, cv::Rect box, const Style& style) {
  const int cy = box.y + box.height / 2, half = box.width / 2;
  const cv::Point from(box.x + box.width / 2 + half * 3 / 4, cy),
      to(box.x + box.width / 2 - half * 3 / 4, cy);
  cv::arrowedLine(img, from, to, scalar(style.label), 3, cv::LINE_AA, 0, 0.45);
}

void keys(cv::Mat& img, const Botao* b, std::size_t n) {
  std::vector<double> scales(n);
  for (std::size_t k = 0; k < n; ++k) {
    scales[k] = scale_to_fit(shown_label(b[k]), label_box(b[k]).size(), single_char(b[k]) ? 1.1 : 0.7);
  }
  for (std::size_t k = 0; k < n; ++k) {
    double scale = scales[k];
    for (std::size_t j = 0; j < n; ++j) {
      if (same_size(b[k], b[j])) scale = std::min(scale, scales[j]);
    }
    const cv::Rect body = key_body(b[k].r);
    const Style& style = style_of(b[k].nome);
    paint_raised(img, body, std::min(9, std::min(body.width, body.height) / 4), 2, style);
    if (std::strcmp(b[k].rotulo, "<-") == 0) {
      backspace_arrow(img, label_box(b[k]), style);
    } else {
      write_centred(img, label_box(b[k]), shown_label(b[k]), style, scale);
    }
  }
}

void key(cv::Mat& img, const Botao& b) { keys(img, &b, 1); }

// Text scaled to be `width` pixels wide.
double scale_for_width(const std::string& s, int width, int font) {
  return width / double(cv::getTextSize(s, font, 1.0, 1, nullptr).width);
}

// A balance card seen from the front: orange face, chip, brand and number.
void draw_card(cv::Mat& img, cv::Rect r) {
  const Style face = {rgb(250, 182, 104), rgb(214, 120, 40), rgb(120, 62, 14), kWhite, true};
  paint_raised(img, r, std::max(4, r.height / 8), 1, face);
  const int mx = r.width / 9;
  const cv::Rect chip(r.x + mx, r.y + r.height * 3 / 8, r.width / 6, r.height / 4);
  const Style gold = {rgb(250, 232, 160), rgb(200, 168, 80), rgb(120, 96, 40), kWhite, false};
  paint_raised(img, chip, 2, 1, gold);
  const std::string brand = "TOLVENAR", number = "0000 0000 0000";
  write_text(img, brand, {r.x + mx, r.y + r.height / 4}, scale_for_width(brand, r.width / 2, kTitleFont),
             kWhite, 1, kTitleFont);
  write_text(img, number, {r.x + mx, r.y + r.height * 17 / 20},
             scale_for_width(number, r.width - 2 * mx, kTextFont), rgb(255, 244, 232), 1);
}

// The framed number display with its caption above it.
void number_box(cv::Mat& img, const CampoTexto& number) {
  display(img, number);
  const std::string s = "Numero do cartao";
  const double scale = std::min(0.5, scale_for_width(s, number.area.dir - number.area.esq, kTitleFont));
  caption(img, s, {number.area.esq, number.area.topo - 10}, scale);
}

// Each screen paints its fields first, then its captions and drawings, and
// its keys last: a caption that ran into a field or a key would show there.

// A hint centred under a button.
void hint_under(cv::Mat& img, const Retangulo& r, const std::string& s, int drop) {
  hint(img, s, {(r.esq + r.dir - text_width(s, 0.45, 1)) / 2, r.fundo + drop});
}

}  // namespace

cv::Mat modo() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Menu principal", "Escolha o modo de trabalho");
  // kMenuMensagem stays the plain screen colour: the message shows on it.
  hint_under(img, kMenu[kMenuLeitor].r, "leitor de cartao ou", 22);
  hint_under(img, kMenu[kMenuLeitor].r, "lista de clientes", 40);
  hint_under(img, kMenu[kMenuTeclado].r, "marcar o numero", 22);
  hint_under(img, kMenu[kMenuTeclado].r, "do cartao", 40);
  const std::string footer = "Terminal de cartoes de saldo";
  hint(img, footer, {(img.cols - text_width(footer, 0.45, 1)) / 2, 462});
  keys(img, kMenu, kMenuN);
  return img;
}

cv::Mat teclado() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Numero do cartao", "Marque o numero do cartao do cliente e carregue em OK");
  number_box(img, kTecladoNumero);
  draw_card(img, cv::Rect(40, 300, 110, 70));
  hint_under(img, kTeclado[kTecProcurar].r, "por nome", 18);
  keys(img, kTeclado, kTecN);
  return img;
}

cv::Mat cartao() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Leitor de cartoes", "Leitura do numero do cartao");
  display(img, kLeitorNumero);
  const std::string instr = "Passe o cartao no leitor";
  write_text(img, instr, {(img.cols - text_width(instr, 1.0, 2, kTitleFont)) / 2, 150}, 1.0, kTitleColour, 2,
             kTitleFont);
  caption(img, "Numero lido", {kLeitorNumero.area.esq, kLeitorNumero.area.topo - 10}, 0.5);
  // A card going down into the reader's slot.
  const cv::Rect reader(210, 384, 220, 44);
  const Style reader_body = {rgb(96, 108, 124), rgb(52, 60, 72), rgb(20, 24, 30), kWhite, false};
  paint_raised(img, reader, 8, 2, reader_body);
  cv::rectangle(img, cv::Rect(reader.x + 20, reader.y + 8, reader.width - 40, 6), scalar(rgb(6, 8, 10)),
                cv::FILLED);
  cv::circle(img, {reader.x + reader.width - 22, reader.y + 30}, 4, scalar(rgb(90, 220, 120)), cv::FILLED,
             cv::LINE_AA);
  draw_card(img, cv::Rect(260, 296, 120, 76));
  cv::arrowedLine(img, {450, 312}, {450, 366}, scalar(kAccentColour), 3, cv::LINE_AA, 0, 0.3);
  cv::arrowedLine(img, {190, 312}, {190, 366}, scalar(kAccentColour), 3, cv::LINE_AA, 0, 0.3);
  return img;
}

cv::Mat valor() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Movimento do cartao", "Marque o valor e escolha a operacao");
  paper(img, kValorNome);
  display(img, kValorCartao);
  display(img, kValorSaldo);
  display(img, kValorMontante);
  // kValorMensagem stays the plain screen colour.
  caption(img, "Cliente", {kValorCartao.area.esq, kValorNome.y});
  caption(img, "Cartao", {kValorCartao.area.esq, kValorCartao.area.topo - 10}, 0.5);
  caption(img, "Saldo (EUR)", {kValorSaldo.area.esq, kValorSaldo.area.topo - 10}, 0.5);
  caption(img, "Valor (EUR)", {kValorMontante.area.esq, kValorMontante.area.topo - 6}, 0.5);
  keys(img, kValor, kValN);
  return img;
}

cv::Mat criar() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Novo cliente: numero do cartao", "Cartao sem registo: registe o cliente");
  number_box(img, kCriarNumero);
  // kCriarMensagem and kCriarProcurado stay the plain screen colour.
  draw_card(img, cv::Rect(40, 300, 110, 70));
  const int x = kCriar[kCri3].r.dir + 18;
  caption(img, "1. Marque o numero", {x, 160}, 0.5);
  caption(img, "2. Carregue em OK", {x, 188}, 0.5);
  caption(img, "3. Escreva o nome", {x, 216}, 0.5);
  keys(img, kCriar, kCriN);
  return img;
}

cv::Mat qwerty() {
  cv::Mat img = canvas(kLarguraQwerty, kAlturaQwerty);
  paper(img, kQwertyTexto);
  // kQwertyLegenda stays the plain screen colour.
  // The key of Ç with the others: one size for every letter's label. The
  // accent key, narrower (the free space left of A), sizes its sign alone,
  // so that it changes no other label.
  std::vector<Botao> all(kQwerty, kQwerty + kQwertyN);
  all.push_back(kQwertyAcentos[kQwertyCedilha]);
  keys(img, all.data(), all.size());
  key(img, kQwertyAcentos[kQwertyAcento]);
  return img;
}

cv::Mat procura() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Resultado da procura", "Clientes cujo nome contem o texto procurado");
  // The list and the search text touch: they share one frame line.
  field(img, kProcuraLista, kPaperColour, 2);
  field(img, kProcuraTexto.area, kDisplayColour, 1);
  const std::string cap = "Procura:";
  caption(img, cap, {kProcuraTexto.area.esq - 12 - text_width(cap, 0.7, 1, kTitleFont), kProcuraTexto.y},
          0.7);
  const int x = kProcuraFechar.r.esq + 2;
  hint(img, "Marque o numero", {x, 200}, 0.42);
  hint(img, "do cartao no", {x, 218}, 0.42);
  hint(img, "teclado", {x, 236}, 0.42);
  key(img, kProcuraFechar);
  return img;
}

cv::Mat historico() {
  cv::Mat img = canvas(kLarguraEcra, kAlturaEcra);
  header(img, "Historico do cartao", "Da operacao mais recente para a mais antiga");
  // One white sheet: the column headings above the list's plain field.
  Retangulo folha = kHistoricoLista;
  folha.topo = kHistoricoCartao.area.fundo + 4;
  field(img, folha, kPaperColour, 2);
  field(img, kHistoricoCartao.area, kPaperColour, 1);
  // Column headings, where the screen draws each column.
  const ColunasHistorico& c = kHistoricoColunas;
  const double scale = 0.45;
  write_text(img, "Data e hora", {c.quando, c.titulos_y}, scale, kHintColour, 1, kTitleFont);
  write_text(img, "Operacao", {c.operacao, c.titulos_y}, scale, kHintColour, 1, kTitleFont);
  for (const auto& [s, end] : {std::pair<const char*, int>{"Montante", c.fim_montante},
                               {"Valor", c.fim_valor},
                               {"Saldo", c.fim_saldo}}) {
    write_text(img, s, {end - text_width(s, scale, 1, kTitleFont), c.titulos_y}, scale, kHintColour, 1,
               kTitleFont);
  }
  cv::line(img, {kHistoricoLista.esq + 4, c.titulos_y + 6}, {kHistoricoLista.dir - 4, c.titulos_y + 6},
           scalar(kFrameColour), 1, cv::LINE_8);
  const int x = kHistoricoFechar.r.esq + 2;
  hint(img, "Toque em", {x, 200}, 0.42);
  hint(img, "FECHAR para", {x, 218}, 0.42);
  hint(img, "voltar", {x, 236}, 0.42);
  key(img, kHistoricoFechar);
  return img;
}

const std::vector<Picture>& all() {
  static const std::vector<Picture> v = {
      {"modo.dll", modo},   {"teclado.dll", teclado}, {"cartao.dll", cartao},  {"valor.dll", valor},
      {"criar.dll", criar}, {"qwerty.dll", qwerty},   {"search.dll", procura}, {"historico.dll", historico},
  };
  return v;
}

}  // namespace painter
