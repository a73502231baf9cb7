// The printer's command set (ESC/POS). Each command writes its bytes straight
// to hPort, one byte per write, when called; text waiting in buffer is not
// touched.
#pragma once

void enter(int numero);                       // numero line feeds (none if <= 0)
void cut_paper();                             // ESC i, then closes and reopens the port
void sublinhar(int numero_linhas, int modo);  // underline on (modo 1) / off
void justificar(int modo);                    // 0 left, 1 centre, 2 right
void altura(int tamanho, int modo);           // character size step (modo 1) / normal (0)
void abrir_gaveta();                          // cash drawer pulse: 1B 70 00 28 30
