// The printer's serial port and the print buffer.
#pragma once

// Opens the port named by nome_com into hPort and configures it from
// velocidade (8N1 at 9600, 19200 or 115200). Port cannot be opened: three
// lines on standard error ("Problema na porta serie", "Impossivel abrir
// Porta: <nome_com>", "Velocidade: <velocidade>") and hPort invalid. Any
// other speed: "Problema na porta serie" and "Velocidade incorrecta" on
// standard output, the port left open with the driver's settings.
// Precondition: hPort is closed.
void set_com_pin();

// Sends the text in buffer (up to its NUL) in one write and empties buffer.
void send_text();

// Closes hPort (an invalid handle is ignored). hPort keeps its old value.
void fechar_porta();
