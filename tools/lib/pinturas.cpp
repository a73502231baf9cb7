#include "pinturas.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

namespace pinturas {

const cv::Vec3b kFundo(43, 33, 26);  // dark slate blue

cv::Rect corpo_tecla(const Retangulo& r) {
  const int x0 = r.esq + 1 + kMargemTecla, y0 = r.topo + 1 + kMargemTecla;
  const int x1 = r.dir - kMargemTecla, y1 = r.fundo - kMargemTecla;
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

cv::Rect area_lisa(const Retangulo& a) {
  return cv::Rect(a.esq, a.topo, a.dir - a.esq + 1, a.fundo - a.topo + 1);
}

namespace {

// ---- Colours (blue, green, red) ----

cv::Vec3f rgb(float r, float g, float b) { return {b, g, r}; }
cv::Scalar escalar(const cv::Vec3f& c) { return cv::Scalar(c[0], c[1], c[2]); }

const cv::Vec3f kCorFundo(kFundo[0], kFundo[1], kFundo[2]);  // the screen around everything
const cv::Vec3f kCorCabecalho = rgb(15, 20, 27);             // title bar
const cv::Vec3f kCorDestaque = rgb(240, 160, 75);            // brand orange: title bar rule, brand name
const cv::Vec3f kCorTitulo = rgb(255, 255, 255);
const cv::Vec3f kCorSubtitulo = rgb(156, 170, 186);
const cv::Vec3f kCorLegenda = rgb(200, 210, 222);  // captions next to the fields
const cv::Vec3f kCorDica = rgb(120, 134, 150);     // small hints and the footer
const cv::Vec3f kCorVisor = rgb(8, 11, 15);        // dark display fields (orange and red texts)
const cv::Vec3f kCorPapel = rgb(255, 255, 255);    // white fields (black texts)
const cv::Vec3f kCorMoldura = rgb(92, 108, 126);   // frame round the fields
const cv::Vec3f kBranco = rgb(255, 255, 255);

// How a key is coloured: its face from top to bottom, its frame and its label.
struct Estilo {
  cv::Vec3f topo, base, borda, texto;
  bool sombra;  // a dark shadow under a light label
};

const Estilo kClaro = {rgb(252, 253, 254), rgb(208, 215, 223), rgb(62, 72, 84), rgb(28, 36, 46), false};
const Estilo kVerde = {rgb(92, 196, 116), rgb(36, 138, 68), rgb(18, 84, 40), kBranco, true};
const Estilo kAmbar = {rgb(255, 204, 102), rgb(232, 150, 36), rgb(140, 84, 8), rgb(40, 26, 4), false};
const Estilo kVermelho = {rgb(238, 96, 86), rgb(188, 42, 38), rgb(112, 20, 16), kBranco, true};
const Estilo kAzul = {rgb(86, 156, 234), rgb(32, 98, 188), rgb(16, 56, 116), kBranco, true};
const Estilo kArdosia = {rgb(150, 164, 182), rgb(92, 106, 124), rgb(44, 52, 64), kBranco, true};

const Estilo& estilo_de(const char* nome) {
  struct Par {
    const char* nome;
    const Estilo* estilo;
  };
  static const Par pares[] = {
      {"ok", &kVerde},         {"confirmar", &kVerde}, {"creditar", &kVerde},  {"limpar", &kAmbar},
      {"apagar", &kAmbar},     {"sair", &kVermelho},   {"anular", &kVermelho}, {"voltar", &kArdosia},
      {"cancelar", &kArdosia}, {"fechar", &kArdosia},  {"procurar", &kAzul},   {"teclado", &kAzul},
      {"leitor", &kAzul},      {"lista", &kAzul},      {"pagar", &kAzul},
  };
  for (const Par& p : pares) {
    if (std::strcmp(p.nome, nome) == 0) return *p.estilo;
  }
  return kClaro;  // digits, letters, the decimal point, the space bar
}

cv::Vec3f misturar(const cv::Vec3f& a, const cv::Vec3f& b, float t) { return a * (1.0f - t) + b * t; }

// ---- Shapes ----

// Coverage (0..1) of a rounded rectangle filling `tam`, anti-aliased by
// drawing it four times larger and shrinking it.
cv::Mat1f cobertura(cv::Size tam, int raio) {
  constexpr int k = 4;
  const int w = tam.width * k, h = tam.height * k;
  raio = std::max(0, std::min(raio, std::min(tam.width, tam.height) / 2 - 1));
  const int r = raio * k;
  cv::Mat1b grande(h, w, static_cast<uchar>(0));
  cv::rectangle(grande, cv::Rect(r, 0, w - 2 * r, h), cv::Scalar(255), cv::FILLED);
  cv::rectangle(grande, cv::Rect(0, r, w, h - 2 * r), cv::Scalar(255), cv::FILLED);
  if (r > 0) {
    for (cv::Point c : {cv::Point(r, r), cv::Point(w - 1 - r, r), cv::Point(r, h - 1 - r),
                        cv::Point(w - 1 - r, h - 1 - r)}) {
      cv::circle(grande, c, r, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    }
  }
  cv::Mat1b pequena;
  cv::resize(grande, pequena, tam, 0, 0, cv::INTER_AREA);
  cv::Mat1f f;
  pequena.convertTo(f, CV_32F, 1.0 / 255.0);
  return f;
}

// A raised rounded shape on `caixa`: a frame `espessura` wide in `e.borda`,
// a face shaded from `e.topo` to `e.base` with a light top edge and a darker
// bottom lip. Nothing is painted outside `caixa`.
void pintar_relevo(cv::Mat& img, cv::Rect caixa, int raio, int espessura, const Estilo& e) {
  const cv::Size tam = caixa.size();
  const cv::Mat1f fora = cobertura(tam, raio);
  cv::Mat1f dentro(tam, 0.0f);
  const cv::Size tam_dentro(tam.width - 2 * espessura, tam.height - 2 * espessura);
  cobertura(tam_dentro, raio - espessura)
      .copyTo(dentro(cv::Rect(cv::Point(espessura, espessura), tam_dentro)));
  const int altura_face = tam_dentro.height;
  for (int y = 0; y < tam.height; ++y) {
    const int yf = y - espessura;  // row within the face
    const float t = altura_face > 1 ? std::clamp(yf / float(altura_face - 1), 0.0f, 1.0f) : 0.0f;
    cv::Vec3f face = misturar(e.topo, e.base, t);
    if (yf == 0) face = misturar(face, kBranco, 0.6f);
    if (yf == 1) face = misturar(face, kBranco, 0.3f);
    if (yf >= altura_face - 3) face = misturar(face, e.borda, 0.3f);
    for (int x = 0; x < tam.width; ++x) {
      const float a = fora(y, x);
      if (a <= 0.0f) continue;
      const float d = std::min(dentro(y, x), a);
      cv::Vec3b& px = img.at<cv::Vec3b>(caixa.y + y, caixa.x + x);
      const cv::Vec3f antes(px[0], px[1], px[2]);
      const cv::Vec3f cor = antes * (1.0f - a) + e.borda * (a - d) + face * d;
      px = cv::Vec3b(cv::saturate_cast<uchar>(cor[0]), cv::saturate_cast<uchar>(cor[1]),
                     cv::saturate_cast<uchar>(cor[2]));
    }
  }
}

// ---- Text ----

constexpr int kLetraTitulo = cv::FONT_HERSHEY_DUPLEX;
constexpr int kLetraTexto = cv::FONT_HERSHEY_SIMPLEX;

void escrever(cv::Mat& img, const std::string& s, cv::Point origem, double escala, const cv::Vec3f& cor,
              int espessura = 1, int letra = kLetraTexto) {
  cv::putText(img, s, origem, letra, escala, escalar(cor), espessura, cv::LINE_AA);
}

int largura_texto(const std::string& s, double escala, int espessura, int letra = kLetraTexto) {
  int base = 0;
  return cv::getTextSize(s, letra, escala, espessura, &base).width;
}

int espessura_para(double escala) { return escala >= 0.55 ? 2 : 1; }

// The gap between two label lines, room for the rule between them.
int entrelinha(int alto) { return alto * 3 / 4 + 3; }

// The largest scale, up to `escala_max`, at which the lines `v` fit `caixa`
// one above the other.
double escala_que_cabe(const std::vector<std::string>& v, cv::Size caixa, double escala_max) {
  double escala = escala_max;
  for (; escala > 0.35; escala -= 0.05) {
    const int esp = espessura_para(escala);
    int base = 0;
    const int alto = cv::getTextSize("X", kLetraTitulo, escala, esp, &base).height;
    const int total = int(v.size()) * alto + int(v.size() - 1) * entrelinha(alto);
    int largo = 0;
    for (const std::string& l : v) largo = std::max(largo, largura_texto(l, escala, esp, kLetraTitulo));
    if (largo <= caixa.width && total <= caixa.height) break;
  }
  return escala;
}

// Writes the lines `v` centred in `caixa` at `escala`.
void escrever_centrado(cv::Mat& img, cv::Rect caixa, const std::vector<std::string>& v, const Estilo& e,
                       double escala) {
  const int esp = espessura_para(escala);
  int base = 0;
  const int alto = cv::getTextSize("X", kLetraTitulo, escala, esp, &base).height;
  const int entre = entrelinha(alto);
  const int total = int(v.size()) * alto + int(v.size() - 1) * entre;
  int y = caixa.y + (caixa.height - total + 1) / 2 + alto;
  for (const std::string& l : v) {
    const int x = caixa.x + (caixa.width - largura_texto(l, escala, esp, kLetraTitulo) + 1) / 2;
    if (e.sombra) escrever(img, l, {x, y + 1}, escala, e.borda, esp, kLetraTitulo);
    escrever(img, l, {x, y}, escala, e.texto, esp, kLetraTitulo);
    y += alto + entre;
    if (&l != &v.back()) {
      // A short rule between two choices on one key.
      const int meio = y - alto - entre / 2, cx = caixa.x + caixa.width / 2, w = caixa.width / 6;
      cv::line(img, {cx - w, meio}, {cx + w, meio}, escalar(e.texto), 1, cv::LINE_AA);
    }
  }
}

// ---- Screen parts ----

cv::Mat tela(int largura, int altura) { return cv::Mat(altura, largura, CV_8UC3, escalar(kCorFundo)); }

constexpr int kAlturaCabecalho = 70;

// The title bar: a title, a line under it saying what to do, and the brand.
void cabecalho(cv::Mat& img, const std::string& titulo, const std::string& subtitulo) {
  cv::rectangle(img, cv::Rect(0, 0, img.cols, kAlturaCabecalho), escalar(kCorCabecalho), cv::FILLED);
  cv::rectangle(img, cv::Rect(0, kAlturaCabecalho, img.cols, 3), escalar(kCorDestaque), cv::FILLED);
  escrever(img, titulo, {22, 36}, 0.9, kCorTitulo, 1, kLetraTitulo);
  escrever(img, subtitulo, {22, 59}, 0.5, kCorSubtitulo, 1);
  const std::string marca = "TOLVENAR";
  const int lm = largura_texto(marca, 0.6, 1, kLetraTitulo);
  escrever(img, marca, {img.cols - 20 - lm, 30}, 0.6, kCorDestaque, 1, kLetraTitulo);
  const std::string lema = "cartoes de saldo";
  escrever(img, lema, {img.cols - 20 - largura_texto(lema, 0.4, 1), 50}, 0.4, kCorSubtitulo, 1);
}

// A caption: small light text with its baseline at `origem`.
void legenda(cv::Mat& img, const std::string& s, cv::Point origem, double escala = 0.6) {
  escrever(img, s, origem, escala, kCorLegenda, 1, kLetraTitulo);
}

void dica(cv::Mat& img, const std::string& s, cv::Point origem, double escala = 0.45) {
  escrever(img, s, origem, escala, kCorDica, 1);
}

// A text field: its plain area in `cor`, framed `moldura` pixels wide just
// outside it.
void campo(cv::Mat& img, const Retangulo& area, const cv::Vec3f& cor, int moldura = 2) {
  const cv::Rect lisa = area_lisa(area);
  const cv::Rect fora(lisa.x - moldura, lisa.y - moldura, lisa.width + 2 * moldura,
                      lisa.height + 2 * moldura);
  cv::rectangle(img, fora & cv::Rect(0, 0, img.cols, img.rows), escalar(kCorMoldura), cv::FILLED);
  cv::rectangle(img, lisa, escalar(cor), cv::FILLED);
}

void visor(cv::Mat& img, const CampoTexto& c) { campo(img, c.area, kCorVisor); }
void papel(cv::Mat& img, const CampoTexto& c) { campo(img, c.area, kCorPapel); }

// What a key shows, line by line: its table label, with a word for the
// space bar and "A / B" on two lines.
std::vector<std::string> rotulo_visivel(const Botao& b) {
  const std::string r = b.rotulo;
  if (r == " ") return {"ESPACO"};
  const std::size_t barra = r.find(" / ");
  if (barra != std::string::npos) return {r.substr(0, barra), r.substr(barra + 3)};
  return {r};
}

bool um_caracter(const Botao& b) { return std::strlen(b.rotulo) == 1 && b.rotulo[0] != ' '; }

// Where a key's label goes: its body less a padding, a pixel high above the
// darker bottom lip.
cv::Rect caixa_rotulo(const Botao& b) {
  const cv::Rect c = corpo_tecla(b.r);
  const int p = um_caracter(b) ? 4 : 5;
  return cv::Rect(c.x + p, c.y + p - 1, c.width - 2 * p, c.height - 2 * p);
}

// Keys whose labels are drawn at one size: all single characters, and word
// keys of about the same size.
bool mesmo_tamanho(const Botao& a, const Botao& b) {
  if (um_caracter(a) || um_caracter(b)) return um_caracter(a) && um_caracter(b);
  const cv::Rect ca = corpo_tecla(a.r), cb = corpo_tecla(b.r);
  return std::abs(ca.width - cb.width) <= 12 && std::abs(ca.height - cb.height) <= 4;
}

// A left arrow for the backspace key.
void seta_apagar(cv::Mat& img, cv::Rect caixa, const Estilo& e) {
  const int cy = caixa.y + caixa.height / 2, meio = caixa.width / 2;
  const cv::Point de(caixa.x + caixa.width / 2 + meio * 3 / 4, cy),
      a(caixa.x + caixa.width / 2 - meio * 3 / 4, cy);
  cv::arrowedLine(img, de, a, escalar(e.texto), 3, cv::LINE_AA, 0, 0.45);
}

void teclas(cv::Mat& img, const Botao* b, std::size_t n) {
  std::vector<double> escala(n);
  for (std::size_t k = 0; k < n; ++k) {
    escala[k] =
        escala_que_cabe(rotulo_visivel(b[k]), caixa_rotulo(b[k]).size(), um_caracter(b[k]) ? 1.1 : 0.7);
  }
  for (std::size_t k = 0; k < n; ++k) {
    double e = escala[k];
    for (std::size_t j = 0; j < n; ++j) {
      if (mesmo_tamanho(b[k], b[j])) e = std::min(e, escala[j]);
    }
    const cv::Rect corpo = corpo_tecla(b[k].r);
    const Estilo& estilo = estilo_de(b[k].nome);
    pintar_relevo(img, corpo, std::min(9, std::min(corpo.width, corpo.height) / 4), 2, estilo);
    if (std::strcmp(b[k].rotulo, "<-") == 0) {
      seta_apagar(img, caixa_rotulo(b[k]), estilo);
    } else {
      escrever_centrado(img, caixa_rotulo(b[k]), rotulo_visivel(b[k]), estilo, e);
    }
  }
}

void tecla(cv::Mat& img, const Botao& b) { teclas(img, &b, 1); }

// Text scaled to be `largura` pixels wide.
double escala_para_largura(const std::string& s, int largura, int letra) {
  return largura / double(cv::getTextSize(s, letra, 1.0, 1, nullptr).width);
}

// A balance card seen from the front: orange face, chip, brand and number.
void desenhar_cartao(cv::Mat& img, cv::Rect r) {
  const Estilo face = {rgb(250, 182, 104), rgb(214, 120, 40), rgb(120, 62, 14), kBranco, true};
  pintar_relevo(img, r, std::max(4, r.height / 8), 1, face);
  const int mx = r.width / 9;
  const cv::Rect chip(r.x + mx, r.y + r.height * 3 / 8, r.width / 6, r.height / 4);
  const Estilo dourado = {rgb(250, 232, 160), rgb(200, 168, 80), rgb(120, 96, 40), kBranco, false};
  pintar_relevo(img, chip, 2, 1, dourado);
  const std::string marca = "TOLVENAR", numero = "0000 0000 0000";
  escrever(img, marca, {r.x + mx, r.y + r.height / 4}, escala_para_largura(marca, r.width / 2, kLetraTitulo),
           kBranco, 1, kLetraTitulo);
  escrever(img, numero, {r.x + mx, r.y + r.height * 17 / 20},
           escala_para_largura(numero, r.width - 2 * mx, kLetraTexto), rgb(255, 244, 232), 1);
}

// The framed number display with its caption above it.
void caixa_numero(cv::Mat& img, const CampoTexto& numero) {
  visor(img, numero);
  const std::string s = "Numero do cartao";
  const double escala =
      std::min(0.5, escala_para_largura(s, numero.area.dir - numero.area.esq, kLetraTitulo));
  legenda(img, s, {numero.area.esq, numero.area.topo - 10}, escala);
}

// Each screen paints its fields first, then its captions and drawings, and
// its keys last: a caption that ran into a field or a key would show there.

// A hint centred under a button.
void dica_sob(cv::Mat& img, const Retangulo& r, const std::string& s, int desce) {
  dica(img, s, {(r.esq + r.dir - largura_texto(s, 0.45, 1)) / 2, r.fundo + desce});
}

}  // namespace

cv::Mat modo() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Menu principal", "Escolha o modo de trabalho");
  // kMenuMensagem stays the plain screen colour: the message shows on it.
  dica_sob(img, kMenu[kMenuLeitor].r, "leitor de cartao ou", 22);
  dica_sob(img, kMenu[kMenuLeitor].r, "lista de clientes", 40);
  dica_sob(img, kMenu[kMenuTeclado].r, "marcar o numero", 22);
  dica_sob(img, kMenu[kMenuTeclado].r, "do cartao", 40);
  const std::string rodape = "Terminal de cartoes de saldo";
  dica(img, rodape, {(img.cols - largura_texto(rodape, 0.45, 1)) / 2, 462});
  teclas(img, kMenu, kMenuN);
  return img;
}

cv::Mat teclado() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Numero do cartao", "Marque o numero do cartao do cliente e carregue em OK");
  caixa_numero(img, kTecladoNumero);
  desenhar_cartao(img, cv::Rect(40, 300, 110, 70));
  dica_sob(img, kTeclado[kTecProcurar].r, "por nome", 18);
  teclas(img, kTeclado, kTecN);
  return img;
}

cv::Mat cartao() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Leitor de cartoes", "Leitura do numero do cartao");
  visor(img, kLeitorNumero);
  const std::string instr = "Passe o cartao no leitor";
  escrever(img, instr, {(img.cols - largura_texto(instr, 1.0, 2, kLetraTitulo)) / 2, 150}, 1.0, kCorTitulo, 2,
           kLetraTitulo);
  legenda(img, "Numero lido", {kLeitorNumero.area.esq, kLeitorNumero.area.topo - 10}, 0.5);
  // A card going down into the reader's slot.
  const cv::Rect leitor(210, 384, 220, 44);
  const Estilo corpo_leitor = {rgb(96, 108, 124), rgb(52, 60, 72), rgb(20, 24, 30), kBranco, false};
  pintar_relevo(img, leitor, 8, 2, corpo_leitor);
  cv::rectangle(img, cv::Rect(leitor.x + 20, leitor.y + 8, leitor.width - 40, 6), escalar(rgb(6, 8, 10)),
                cv::FILLED);
  cv::circle(img, {leitor.x + leitor.width - 22, leitor.y + 30}, 4, escalar(rgb(90, 220, 120)), cv::FILLED,
             cv::LINE_AA);
  desenhar_cartao(img, cv::Rect(260, 296, 120, 76));
  cv::arrowedLine(img, {450, 312}, {450, 366}, escalar(kCorDestaque), 3, cv::LINE_AA, 0, 0.3);
  cv::arrowedLine(img, {190, 312}, {190, 366}, escalar(kCorDestaque), 3, cv::LINE_AA, 0, 0.3);
  return img;
}

cv::Mat valor() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Movimento do cartao", "Marque o valor e escolha a operacao");
  papel(img, kValorNome);
  visor(img, kValorCartao);
  visor(img, kValorSaldo);
  visor(img, kValorMontante);
  // kValorMensagem stays the plain screen colour.
  legenda(img, "Cliente", {kValorCartao.area.esq, kValorNome.y});
  legenda(img, "Cartao", {kValorCartao.area.esq, kValorCartao.area.topo - 10}, 0.5);
  legenda(img, "Saldo (EUR)", {kValorSaldo.area.esq, kValorSaldo.area.topo - 10}, 0.5);
  legenda(img, "Valor (EUR)", {kValorMontante.area.esq, kValorMontante.area.topo - 6}, 0.5);
  teclas(img, kValor, kValN);
  return img;
}

cv::Mat criar() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Novo cliente: numero do cartao", "Cartao sem registo: registe o cliente");
  caixa_numero(img, kCriarNumero);
  // kCriarMensagem stays the plain screen colour.
  desenhar_cartao(img, cv::Rect(40, 300, 110, 70));
  const int x = kCriar[kCri3].r.dir + 18;
  legenda(img, "1. Marque o numero", {x, 160}, 0.5);
  legenda(img, "2. Carregue em OK", {x, 188}, 0.5);
  legenda(img, "3. Escreva o nome", {x, 216}, 0.5);
  teclas(img, kCriar, kCriN);
  return img;
}

cv::Mat qwerty() {
  cv::Mat img = tela(kLarguraQwerty, kAlturaQwerty);
  papel(img, kQwertyTexto);
  teclas(img, kQwerty, kQwertyN);
  return img;
}

cv::Mat procura() {
  cv::Mat img = tela(kLarguraEcra, kAlturaEcra);
  cabecalho(img, "Resultado da procura", "Clientes cujo nome contem o texto procurado");
  // The list and the search text touch: they share one frame line.
  campo(img, kProcuraLista, kCorPapel, 2);
  campo(img, kProcuraTexto.area, kCorVisor, 1);
  const std::string cap = "Procura:";
  legenda(img, cap, {kProcuraTexto.area.esq - 12 - largura_texto(cap, 0.7, 1, kLetraTitulo), kProcuraTexto.y},
          0.7);
  const int x = kProcuraFechar.r.esq + 2;
  dica(img, "Marque o numero", {x, 200}, 0.42);
  dica(img, "do cartao no", {x, 218}, 0.42);
  dica(img, "teclado", {x, 236}, 0.42);
  tecla(img, kProcuraFechar);
  return img;
}

const std::vector<Imagem>& todas() {
  static const std::vector<Imagem> v = {
      {"modo.dll", modo},   {"teclado.dll", teclado}, {"cartao.dll", cartao},  {"valor.dll", valor},
      {"criar.dll", criar}, {"qwerty.dll", qwerty},   {"search.dll", procura},
  };
  return v;
}

}  // namespace pinturas
