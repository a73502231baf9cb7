// The printer's serial port and the print buffer.
//
// A printout (the bytes between two opens of the port: a receipt, the list,
// the drawer kick) is given up at the first write that fails or that the
// printer does not take for serial::kStallLimitMs (then what the line still
// holds is discarded, lest it come out in a later receipt when the printer
// wakes up): the problem is recorded for the screens and said on the
// console, and every later write of the same printout returns at once. The
// next open (the cut's reopen) tries again.
#pragma once

#include <cstddef>

// Opens the port named by nome_com into hPort and configures it from
// velocidade (8N1 at 9600, 19200 or 115200). Port cannot be opened: three
// lines on standard error ("Problema na porta serie", "Impossivel abrir
// Porta: <nome_com>", "Velocidade: <velocidade>") and hPort invalid. Any
// other speed: "Problema na porta serie" and "Velocidade incorrecta" on
// standard output, the port left open with the driver's settings. Starts a
// new printout.
// Precondition: hPort is closed.
void set_com_pin();

// Sends the text in buffer (up to its NUL) in one write and empties buffer.
void send_text();

// Writes n bytes of dados to hPort as one write_all (see the top of this
// file). Returns the bytes written, or -1: nothing goes to an invalid port,
// and nothing once the printout was given up.
long escrever_porta(const void* dados, std::size_t n);

// Closes hPort (an invalid handle is ignored), after the line drained what
// it holds (bounded); a plain file is made durable first. hPort keeps its
// old value.
void fechar_porta();

// Called at most about every 50 ms while the port waits on a busy printer,
// so that the screens can keep their window answering. nullptr (the start
// value): nothing is called.
extern void (*espera_impressora)();

// Messages recorded by a given-up printout.
constexpr const char* kImpressoraNaoResponde = "Impressora nao responde";  // stalled line
constexpr const char* kErroImpressora = "Erro na impressora";              // write error

// nullptr while the printouts since the last esquecer_problema_impressora
// went well; else the message of the last one given up.
const char* problema_impressora();

// Forgets the recorded problem (once the screen has shown it).
void esquecer_problema_impressora();
