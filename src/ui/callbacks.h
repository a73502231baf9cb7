// Click callbacks of the windows. Each stores a left-button press
// (event code 1) in its window's click globals and ignores every other event.
#pragma once

void mouseEvent(int evt, int x, int y, int flags, void* param);       // "Tolvenar"
void mouseEvent2(int evt, int x, int y, int flags, void* param);      // "Teclado Virtual"
void mouseEvent3(int evt, int x, int y, int flags, void* param);      // "Resultado da procura"
void mouse_historico(int evt, int x, int y, int flags, void* param);  // "Historico do cartao"

// Window titles.
constexpr const char* kJanelaPrincipal = "Tolvenar";
constexpr const char* kJanelaQwerty = "Teclado Virtual";
constexpr const char* kJanelaProcura = "Resultado da procura";
constexpr const char* kJanelaHistorico = "Historico do cartao";
