// Start-up, the main loop and the end of the program.
#pragma once

// The whole run of the terminal: the working directory's lock (a second
// terminal in the same folder stops at once with kErroJaEmExecucao, having
// touched nothing), fonts, configuration, printer port and cash drawer,
// the register (the database the configuration names, else the register
// files checked), pictures and display check, the main window and the mode
// menu; then closes the port. Every path ends the process with exit status
// 1. Once the main window exists, a console error stop is also drawn on it
// in red and a click or key there answers it as Enter on the console does.
// `display_available` tells whether a display can be opened (the toolkit
// aborts the process when it cannot).
[[noreturn]] void arrancar(bool (*display_available)());

// Puts the start-up's own state back as before arrancar: its stop screen
// taken off the console, the database register it opened closed (and no
// longer the register in use), what the checks of the register and the
// journal found forgotten, and the stop's picture and answer with them.
void repor_arranque();

// Console messages of start-up.
constexpr const char* kMsgExecucao = "\n\n\tPrograma a ser executado\n\n\t\tNAO FECHAR esta janela\n";
// The line before kMsgExecucao that says which register this run works
// on: the files in the working folder, or the database (followed by
// ArmazemPg::servidor(): its name and host, never the connection text).
constexpr const char* kMsgRegistoFicheiros = "Registo: ficheiros desta pasta (data_cliente.dat)";
constexpr const char* kMsgRegistoBase = "Registo: base de dados ";
constexpr const char* kErroEcra = "\n\n\t\tSem ecra disponivel\n\n\n\t\t\tENTER\n";
constexpr const char* kErroJaEmExecucao = "\n\n\t\tTerminal ja em execucao nesta pasta\n\n\n\t\t\tENTER\n";
// The database register could not be opened: followed by the reason, which
// names the server's host, port, database and user and never the password.
constexpr const char* kErroBaseDeDados = "\n\n\t\tErro na base de dados: ";
// Where a change whose outcome was unknown (the link to the server broke
// while its commit was on its way) is kept until the server tells what
// became of it, in the working folder.
constexpr const char* kFicheiroOperacaoPendente = "operacao_pendente.dat";
