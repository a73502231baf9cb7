// The printer's serial port and the print buffer.
//
// A printout (the bytes between two opens of the port: a receipt, the list,
// the drawer kick) is given up at the first write that fails or that the
// printer does not take for serial::kStallLimitMs (then what the line still
// holds is discarded, lest it come out in a later receipt when the printer
// wakes up): the problem is recorded for the screens and said on the
// console, and every later write of the same printout returns at once. The
// next open (the cut's reopen) tries again.
//
// Printers that answer their real-time status are asked it before every
// printout (sondar_impressora, comecar_impressao): one that cannot print
// (paper out, cover open, an error) gets none of the printout's bytes.
#pragma once

#include <cstddef>

#include "printer/estado.h"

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
constexpr const char* kPapelQuaseNoFim = "Papel quase no fim";             // printed; roll near its end

// How long a status question may take, answers included.
constexpr int kLimiteEstadoMs = 500;

// At start-up, with the port open: asks the printer its status and so
// learns whether it answers. A port that is no terminal (a plain file) is
// not asked. A printer that leaves the question unanswered is never asked
// again in this run, so its printouts go out as they always did, without
// a question or a wait; one that answers is asked before every printout.
// A status worth telling (see mensagem_estado) is recorded for the first
// screen, as a printout's problem is. Until this is called, no printout
// asks anything.
Estado sondar_impressora();

// Before a printout (a receipt, the list, the day close): the printer's
// status, asked if it is one that answers (else kSemResposta at once).
// When impede_impressao, its message is recorded for the screens and said
// on the console, and none of the printout's bytes go out: every write
// returns at once until the port is opened again (the cut's reopen). Paper
// near its end is recorded and the printout goes out.
Estado comecar_impressao();

// The printer's status as comecar_impressao asks it, with nothing recorded
// and nothing held: for a change that is better not made when its printout
// cannot come out.
Estado estado_impressora();

// Forgets what sondar_impressora learned: no printout asks anything until
// it is called again.
void esquecer_estado_impressora();

// nullptr while the printouts since the last esquecer_problema_impressora
// went well; else the message of the last one given up, or of the status
// that held it back ("Impressora sem papel", "Tampa da impressora aberta",
// "Erro na impressora", "Impressora nao responde"), or kPapelQuaseNoFim
// when the printer said so and the printout went out.
const char* problema_impressora();

// Forgets the recorded problem (once the screen has shown it).
void esquecer_problema_impressora();

// Puts this module's own state back as a run starts: no problem recorded,
// the printer not probed (esquecer_estado_impressora), no printout given up
// or held back, espera_impressora nullptr. The port itself (hPort, dcb) is
// a shared global of funcoes.h: neither closed nor forgotten here.
void repor_porta();
