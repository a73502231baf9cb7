/*
 * Builds one message around the path and ends in console::stop, which must not return.
 */
#include "ui/imagem_erro.h"

#include <string>

#include "platform/console.h"

void parar_sem_imagem(const char* caminho) {
  const std::string msg = std::string("\n\n\t\tErro ao abrir imagem ") + caminho + "\n\n\n\t\t\tENTER\n";
  console::stop(msg.c_str());
}
