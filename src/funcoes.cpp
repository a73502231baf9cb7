// Definitions of the shared globals declared in funcoes.h.
#include "funcoes.h"

int mouse_x = 0, mouse_y = 0, flag_mouse = 0;
int mouse_x_t = 0, mouse_y_t = 0, flag_mouse_t = 0;
int mouseXSearch = 0, mouseYSearch = 0, flagMouseSearch = 0;

cv::Mat frame;
cv::Mat frame_teclado;
cv::Mat backup_qwerty;
Fonte font;
Fonte font_mini;
Fonte font_mini2;

int leitura_cartao = 0;
char nome_com[10] = {};
char nome_velocidade[15] = {};
int velocidade = 0;
float percentagem = 0;
std::int64_t percentagem_ppm = 0;

int sair = 0;
int sair_escolha = 0;
int salto = 1;
int modo_leitura = 0;

char cartao[11] = {};
char text[10] = {};
int ok_cartao = 0;

int numero_cartao = 0;
std::string nome_cliente;
std::int64_t valor_lido = 0;
char texto_valor[32] = {};

LeitorLinhas* cliente = nullptr;
EscritorLinhas* temp = nullptr;
std::string texto;
int flag_atraso = 0;

char texto1[200] = {};
int i = 0;
int sair2 = 0;

char buffer[2000] = {};
serial::Handle hPort = serial::kInvalid;
serial::Settings dcb;
long written = 0;
