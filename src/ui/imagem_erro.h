// The stop for a screen picture that cannot be loaded.
#pragma once

// Console error stop "Erro ao abrir imagem <caminho>" (console::stop): the
// same text whether the picture was missing at start-up or went away while
// the terminal ran.
[[noreturn]] void parar_sem_imagem(const char* caminho);
