// Screen timing figures of the real terminal on a real X server, driven by
// real (XTest) clicks and read back from the window's pixels.
//
//   medir_ecra latencia <window-id> [presses]
//     From a press on the keypad's 1 key to the digit's pixels appearing in
//     the window; clears the entry between presses. Prints median and worst.
//   medir_ecra arranque <tolvenar> <workdir> [runs]
//     From process start to the keypad screen on show. Prints the median.
//   medir_ecra arranque_comparado <tolvenar> <ref_arranque> <workdir> [runs]
//     The same for the terminal and for the bare reference program
//     (bench/ref_arranque.cpp), started alternately; prints both medians
//     and their ratio.
//   medir_ecra valor <window-id> <card> [lookups]
//     From the press on OK after typing <card> on the keypad to the amount
//     screen on show (its credit button's green face); cancels between
//     look-ups. Prints median and worst.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/retangulos.h"

namespace {

using Relogio = std::chrono::steady_clock;

double ms_desde(Relogio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - t0).count();
}

struct Janela {
  Window id = 0;
  int x = 0, y = 0, w = 0, h = 0;  // client area on the root window
  // Picture point to root coordinates (full screen keeps the aspect ratio).
  void ponto(int px, int py, int* rx, int* ry) const {
    const double s = std::min(w / double(kLarguraEcra), h / double(kAlturaEcra));
    const double ox = (w - kLarguraEcra * s) / 2, oy = (h - kAlturaEcra * s) / 2;
    *rx = x + static_cast<int>(ox + (px + 0.5) * s);
    *ry = y + static_cast<int>(oy + (py + 0.5) * s);
  }
};

bool geometria(Display* d, Window id, Janela* j) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, id, &a)) return false;
  Window filho;
  j->id = id;
  XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &j->x, &j->y, &filho);
  j->w = a.width;
  j->h = a.height;
  return true;
}

Window procurar(Display* d, Window w, const char* nome) {
  char* n = nullptr;
  if (XFetchName(d, w, &n) && n) {
    const bool igual = std::strcmp(n, nome) == 0;
    XFree(n);
    if (igual) return w;
  }
  Window raiz, pai, *filhos = nullptr;
  unsigned nf = 0;
  if (!XQueryTree(d, w, &raiz, &pai, &filhos, &nf)) return 0;
  Window achada = 0;
  for (unsigned k = 0; k < nf && !achada; ++k) achada = procurar(d, filhos[k], nome);
  if (filhos) XFree(filhos);
  return achada;
}

// The root-window pixels of a picture rectangle.
std::vector<unsigned long> pixeis(Display* d, const Janela& j, const Retangulo& r) {
  int x0, y0, x1, y1;
  j.ponto(r.esq + 1, r.topo + 1, &x0, &y0);
  j.ponto(r.dir, r.fundo, &x1, &y1);
  std::vector<unsigned long> v;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0),
                          AllPlanes, ZPixmap);
  if (!img) return v;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) v.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  return v;
}

void clicar(Display* d, const Janela& j, const Retangulo& r) {
  int x, y;
  j.ponto((r.esq + r.dir) / 2, (r.topo + r.fundo) / 2, &x, &y);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

// Polls the rectangle until its pixels differ from (or, with igual, equal)
// `ref`; returns the milliseconds from t0, or -1 after two seconds.
double esperar_pixeis(Display* d, const Janela& j, const Retangulo& r, const std::vector<unsigned long>& ref,
                      bool igual, Relogio::time_point t0) {
  while (ms_desde(t0) < 2000) {
    if ((pixeis(d, j, r) == ref) == igual) return ms_desde(t0);
    usleep(1000);
  }
  return -1;
}

int latencia(Display* d, Window id, int n) {
  Janela j;
  if (!geometria(d, id, &j)) return 2;
  const Retangulo campo = kTecladoNumero.area;
  const std::vector<unsigned long> vazio = pixeis(d, j, campo);
  std::vector<double> t;
  for (int k = 0; k < n; ++k) {
    const auto t0 = Relogio::now();
    clicar(d, j, kTeclado[kTec1].r);
    const double ms = esperar_pixeis(d, j, campo, vazio, false, t0);
    if (ms < 0) {
      std::fprintf(stderr, "press %d: the digit never appeared\n", k + 1);
      return 1;
    }
    t.push_back(ms);
    clicar(d, j, kTeclado[kTecLimpar].r);
    if (esperar_pixeis(d, j, campo, vazio, true, Relogio::now()) < 0) {
      std::fprintf(stderr, "press %d: the clear key did not empty the field\n", k + 1);
      return 1;
    }
    usleep(30000);
  }
  std::sort(t.begin(), t.end());
  std::printf("latencia clique->ecra (tecla 1, %d toques): mediana %.1f ms, pior %.1f ms\n", n,
              t[t.size() / 2], t.back());
  return 0;
}

// Whether the picture point (px, py) of window j shows a green key face.
bool verde(Display* d, const Janela& j, int px, int py) {
  int x, y;
  j.ponto(px, py, &x, &y);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return g > 120 && g > r + 40 && g > b + 20;
}

int valor(Display* d, Window id, const std::string& numero, int n) {
  Janela j;
  if (!geometria(d, id, &j)) return 2;
  const Retangulo& cred = kValor[kValCreditar].r;
  const int cx = (cred.esq + cred.dir) / 2, cy = cred.topo + 6;
  std::vector<double> t;
  for (int k = 0; k < n; ++k) {
    for (char c : numero) {
      clicar(d, j, kTeclado[kTec0 + (c - '0')].r);
      usleep(60000);
    }
    const auto t0 = Relogio::now();
    clicar(d, j, kTeclado[kTecOk].r);
    double ms = -1;
    while (ms_desde(t0) < 5000) {
      if (verde(d, j, cx, cy)) {
        ms = ms_desde(t0);
        break;
      }
      usleep(1000);
    }
    if (ms < 0) {
      std::fprintf(stderr, "look-up %d: the amount screen never showed\n", k + 1);
      return 1;
    }
    t.push_back(ms);
    clicar(d, j, kValor[kValCancelar].r);
    const auto t1 = Relogio::now();
    while (ms_desde(t1) < 5000 && verde(d, j, cx, cy)) usleep(2000);
    usleep(300000);
  }
  std::sort(t.begin(), t.end());
  std::printf("ecra do valor depois de OK (cartao %s, %d consultas): mediana %.1f ms, pior %.1f ms\n",
              numero.c_str(), n, t[t.size() / 2], t.back());
  return 0;
}

// One start of `programa` in `pasta`: ms from the fork to the keypad's OK
// key on show (its green face), or -1 when it never showed.
double um_arranque(Display* d, const char* programa, const char* pasta) {
  const auto t0 = Relogio::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(pasta) != 0) _exit(127);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(programa, programa, static_cast<char*>(nullptr));
    _exit(127);
  }
  double ms = -1;
  while (ms_desde(t0) < 20000) {
    const Window w = procurar(d, DefaultRootWindow(d), "Tolvenar");
    Janela j;
    if (w && geometria(d, w, &j) && j.w > 400) {
      // The keypad is on show when its OK key's green face is.
      int x, y;
      const Retangulo& ok = kTeclado[kTecOk].r;
      j.ponto((ok.esq + ok.dir) / 2, ok.topo + 8, &x, &y);
      XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
      if (img) {
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (g > 120 && g > r + 40 && g > b + 20) {
          ms = ms_desde(t0);
          break;
        }
      }
    }
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The window manager forgets the window before the next start.
  usleep(300000);
  return ms;
}

double mediana(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

int arranque(Display* d, const char* programa, const char* pasta, int n) {
  std::vector<double> t;
  for (int k = 0; k < n; ++k) {
    const double ms = um_arranque(d, programa, pasta);
    if (ms < 0) {
      std::fprintf(stderr, "run %d: the keypad never showed\n", k + 1);
      return 1;
    }
    t.push_back(ms);
  }
  std::sort(t.begin(), t.end());
  std::printf("arranque ate ao teclado (%d arranques): mediana %.0f ms, pior %.0f ms\n", n, t[t.size() / 2],
              t.back());
  return 0;
}

// The terminal against the bare reference program, started alternately in
// the same folder, so both see the same machine at the same moments.
int arranque_comparado(Display* d, const char* programa, const char* referencia, const char* pasta, int n) {
  std::vector<double> t, r;
  for (int k = 0; k < n; ++k) {
    const double a = um_arranque(d, programa, pasta);
    const double b = um_arranque(d, referencia, pasta);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "run %d: the keypad never showed (%s)\n", k + 1, a < 0 ? programa : referencia);
      return 1;
    }
    t.push_back(a);
    r.push_back(b);
  }
  const double mt = mediana(t), mr = mediana(r);
  std::printf(
      "arranque ate ao teclado, mediana de %d (alternados): terminal %.0f ms, referencia %.0f ms, razao "
      "%.2f\n",
      n, mt, mr, mt / mr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo == "latencia" && argc >= 3) {
    return latencia(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)),
                    argc > 3 ? std::atoi(argv[3]) : 50);
  }
  if (modo == "valor" && argc >= 4) {
    return valor(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), argv[3],
                 argc > 4 ? std::atoi(argv[4]) : 20);
  }
  if (modo == "arranque" && argc >= 4)
    return arranque(d, argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 10);
  if (modo == "arranque_comparado" && argc >= 5)
    return arranque_comparado(d, argv[2], argv[3], argv[4], argc > 5 ? std::atoi(argv[5]) : 7);
  std::fprintf(stderr, "usage: medir_ecra latencia <window-id> [n] | arranque <tolvenar> <workdir> [n]\n");
  return 2;
}
