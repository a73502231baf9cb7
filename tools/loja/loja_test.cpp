#include "loja/loja.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace loja {
namespace {

std::vector<std::string> partes(const std::string& s) {
  std::vector<std::string> r;
  std::size_t k = 0;
  while (k <= s.size()) {
    const std::size_t e = s.find('|', k);
    r.push_back(s.substr(k, e == std::string::npos ? std::string::npos : e - k));
    if (e == std::string::npos) break;
    k = e + 1;
  }
  return r;
}

TEST(LojaPedido, AcceptsEachCommandWithItsOptions) {
  struct Caso {
    const char* args;  // "|" between arguments
    const char* comando;
    const char* pasta;
    const char* outra;  // copia for restaurar, destino for copiar
  };
  const Caso casos[] = {
      {"criar|/srv/loja", "criar", "/srv/loja", ""},
      {"criar|loja|--porta|COM3|--velocidade=19200|--percentagem|2.5|--leitor", "criar", "loja", ""},
      {"criar|loja|--servidor|host=h dbname=d password=x|--balcao|b2", "criar", "loja", ""},
      {"arranque|/srv/loja", "arranque", "/srv/loja", ""},
      {"arranque|/srv/loja|--desligar", "arranque", "/srv/loja", ""},
      {"abrir", "abrir", "", ""},
      {"abrir|/srv/loja", "abrir", "/srv/loja", ""},
      {"copiar|/srv/loja", "copiar", "/srv/loja", ""},
      {"copiar|/srv/loja|/mnt/usb|--manter|7", "copiar", "/srv/loja", "/mnt/usb"},
      {"restaurar|/srv/loja/copias/2026-01-02_030405|/srv/loja", "restaurar", "/srv/loja",
       "/srv/loja/copias/2026-01-02_030405"},
      {"copias-diarias|/srv/loja|--hora|03:15", "copias-diarias", "/srv/loja", ""},
      {"copias-diarias|/srv/loja|--desligar", "copias-diarias", "/srv/loja", ""},
  };
  for (const Caso& c : casos) {
    Pedido p;
    std::string erro;
    ASSERT_TRUE(ler_pedido(partes(c.args), &p, &erro)) << c.args << ": " << erro;
    EXPECT_EQ(p.comando, c.comando) << c.args;
    EXPECT_EQ(p.pasta, c.pasta) << c.args;
    EXPECT_EQ(p.comando == "restaurar" ? p.copia : p.destino, c.outra) << c.args;
  }
}

TEST(LojaPedido, ReadsTheValues) {
  Pedido p;
  std::string erro;
  ASSERT_TRUE(ler_pedido(partes("criar|l|--porta=COM2|--velocidade|115200|--percentagem=0.75|--leitor|"
                                "--servidor=postgresql://u:s@h/d|--balcao=Caixa 2"),
                         &p, &erro))
      << erro;
  EXPECT_EQ(p.porta, "COM2");
  EXPECT_EQ(p.velocidade, "115200");
  EXPECT_EQ(p.percentagem, "0.75");
  EXPECT_TRUE(p.leitor);
  EXPECT_EQ(p.servidor, "postgresql://u:s@h/d");
  EXPECT_EQ(p.balcao, "Caixa 2");
  ASSERT_TRUE(ler_pedido(partes("copiar|l|--manter=3"), &p, &erro));
  EXPECT_EQ(p.manter, 3);
  ASSERT_TRUE(ler_pedido(partes("copiar|l"), &p, &erro));
  EXPECT_EQ(p.manter, 30);
  ASSERT_TRUE(ler_pedido(partes("copias-diarias|l"), &p, &erro));
  EXPECT_EQ(p.hora, "23:30");
  ASSERT_TRUE(ler_pedido(partes("copiar|--ajuda"), &p, &erro));
  EXPECT_EQ(p.comando, "ajuda");
}

TEST(LojaPedido, RefusesWithOneClearLine) {
  struct Caso {
    const char* args;
    const char* erro;
  };
  const Caso casos[] = {
      {"", "falta o comando (criar, arranque, abrir, copiar, restaurar ou copias-diarias)"},
      {"fazer|l", "comando desconhecido: fazer"},
      {"criar", "criar: falta a PASTA"},
      {"criar|a|b", "criar: argumentos a mais"},
      {"criar|l|--velocidade|9601", "velocidade invalida: 9601 (9600, 19200 ou 115200)"},
      {"criar|l|--velocidade=", "velocidade invalida:  (9600, 19200 ou 115200)"},
      {"criar|l|--percentagem|2,5", "percentagem invalida: 2,5 (um numero de 0 a 100, com ponto decimal)"},
      {"criar|l|--percentagem|100.5",
       "percentagem invalida: 100.5 (um numero de 0 a 100, com ponto decimal)"},
      {"criar|l|--percentagem|-1", "percentagem invalida: -1 (um numero de 0 a 100, com ponto decimal)"},
      {"criar|l|--percentagem|5.", "percentagem invalida: 5. (um numero de 0 a 100, com ponto decimal)"},
      {"criar|l|--percentagem|abc", "percentagem invalida: abc (um numero de 0 a 100, com ponto decimal)"},
      {"criar|l|--porta|COM12", "porta invalida: COM12 (COM1 a COM9)"},
      {"criar|l|--porta|LPT1", "porta invalida: LPT1 (COM1 a COM9)"},
      {"criar|l|--balcao|b", "--balcao so com --servidor"},
      {"criar|l|--servidor", "--servidor sem valor"},
      {"criar|l|--leitor=1", "--leitor nao leva valor"},
      {"criar|l|--manter|3", "--manter nao serve ao comando criar"},
      {"copiar|l|--manter|0", "--manter invalido: 0 (um numero de copias, 1 ou mais)"},
      {"copiar|l|--manter|x", "--manter invalido: x (um numero de copias, 1 ou mais)"},
      {"copiar|a|b|c", "copiar: argumentos a mais"},
      {"restaurar|c", "restaurar: faltam a COPIA e a PASTA"},
      {"copias-diarias|l|--hora|24:00", "--hora invalida: 24:00 (HH:MM)"},
      {"copias-diarias|l|--hora|3:15", "--hora invalida: 3:15 (HH:MM)"},
      {"arranque|l|--porta|COM1", "--porta nao serve ao comando arranque"},
      {"abrir|l|--x", "opcao desconhecida: --x"},
  };
  for (const Caso& c : casos) {
    Pedido p;
    std::string erro;
    EXPECT_FALSE(
        ler_pedido(std::string(c.args).empty() ? std::vector<std::string>{} : partes(c.args), &p, &erro))
        << c.args;
    EXPECT_EQ(erro, c.erro) << c.args;
  }
}

TEST(LojaPedido, NeverShowsTheServersText) {
  const char* casos[] = {
      "criar|l|--servidor=host=h password=segredo|--desconhecida",
      "criar|l|--servidor=password=segredo\nx",
      "copiar|l|--servidor=password=segredo",
      "criar|l|--servidor=password=segredo|--velocidade|1",
  };
  for (const char* c : casos) {
    Pedido p;
    std::string erro;
    EXPECT_FALSE(ler_pedido(partes(c), &p, &erro)) << c;
    EXPECT_EQ(erro.find("segredo"), std::string::npos) << erro;
  }
}

TEST(LojaConfiguracao, WritesTheLinesTheTerminalReads) {
  Pedido p;
  EXPECT_EQ(
      texto_configuracao(p),
      "Leitor de cartoes (1 sim, 0 nao)\n0\nCOM1\nVelocidade da porta\n9600\nPercentagem de credito\n5\n");
  p.leitor = true;
  p.porta = "COM3";
  p.velocidade = "115200";
  p.percentagem = "2.5";
  p.servidor = "host=caixa dbname=loja";
  EXPECT_EQ(
      texto_configuracao(p),
      "Leitor de cartoes (1 sim, 0 nao)\n1\nCOM3\nVelocidade da porta\n115200\nPercentagem de credito\n2.5\n"
      "host=caixa dbname=loja\n");
  p.balcao = "balcao-2";
  EXPECT_EQ(linha_configuracao(texto_configuracao(p), 8), "host=caixa dbname=loja");
  EXPECT_EQ(linha_configuracao(texto_configuracao(p), 9), "balcao-2");
}

TEST(LojaConfiguracao, ReadsALineAsTheTerminalDoes) {
  const std::string cfg = "a\r\n0\r\nCOM1\r\nv\r\n9600\r\np\r\n5\r\n  host=h  \r\n";
  EXPECT_EQ(linha_configuracao(cfg, 3), "COM1");
  EXPECT_EQ(linha_configuracao(cfg, 8), "host=h");
  EXPECT_EQ(linha_configuracao(cfg, 9), "");
  EXPECT_EQ(linha_configuracao("a\nb", 2), "b");
  EXPECT_EQ(linha_configuracao("a\nb\n", 3), "");
}

TEST(LojaExec, QuotesAsTheDesktopEntryRulesSay) {
  const std::pair<const char*, const char*> casos[] = {
      {"/usr/bin/tolvenar_loja", "/usr/bin/tolvenar_loja"},
      {"/srv/loja-1", "/srv/loja-1"},
      {"/srv/a minha loja", "\"/srv/a minha loja\""},
      {"/srv/100%", "\"/srv/100%%\""},
      {"/srv/$HOME", "\"/srv/\\$HOME\""},
      {"/srv/a\"b", "\"/srv/a\\\"b\""},
      {"/srv/a\\b", "\"/srv/a\\\\b\""},
      {"/srv/`x`", "\"/srv/\\`x\\`\""},
      {"", "\"\""},
  };
  for (const auto& [arg, citado] : casos) EXPECT_EQ(citar_exec(arg), citado) << arg;
}

TEST(LojaArranque, EntryStartsTheTerminalInTheFolder) {
  EXPECT_EQ(entrada_arranque("/usr/bin/tolvenar_loja", "/home/caixa/a loja"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tolvenar\n"
            "Comment=Terminal de cartoes de saldo (/home/caixa/a loja)\n"
            "Exec=/usr/bin/tolvenar_loja abrir \"/home/caixa/a loja\"\n"
            "Icon=tolvenar\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(LojaCopiasDiarias, UnitsAndCronLine) {
  EXPECT_EQ(servico_copia("/usr/bin/tolvenar_loja", "/srv/loja"),
            "[Unit]\nDescription=Copia da loja Tolvenar em /srv/loja\n\n[Service]\nType=oneshot\n"
            "ExecStart=/usr/bin/tolvenar_loja copiar /srv/loja\n");
  EXPECT_EQ(temporizador_copia("03:05"),
            "[Unit]\nDescription=Copia diaria da loja Tolvenar\n\n[Timer]\nOnCalendar=*-*-* 03:05:00\n"
            "Persistent=true\n\n[Install]\nWantedBy=timers.target\n");
  EXPECT_EQ(linha_cron("/usr/bin/tolvenar_loja", "/srv/loja", "23:30"),
            "30 23 * * * '/usr/bin/tolvenar_loja' copiar '/srv/loja'");
  EXPECT_EQ(linha_cron("/b/t", "/srv/o'100%", "03:05"), "5 3 * * * '/b/t' copiar '/srv/o'\\''100\\%'");
}

TEST(LojaCopias, NamesFromTheLocalTime) {
  std::tm q{};
  q.tm_year = 2026 - 1900;
  q.tm_mon = 0;
  q.tm_mday = 2;
  q.tm_hour = 3;
  q.tm_min = 4;
  q.tm_sec = 5;
  EXPECT_EQ(nome_copia(q), "2026-01-02_030405");
  EXPECT_EQ(nome_copia(q, 2), "2026-01-02_030405-2");
  const std::pair<const char*, bool> casos[] = {
      {"2026-01-02_030405", true},    {"2026-01-02_030405-2", true}, {"2026-01-02_030405-10", true},
      {"2026-01-02_030405-0", false}, {"2026-01-02_030405-", false}, {"2026-01-02_03040", false},
      {"2026-01-02 030405", false},   {".a-copiar-12", false},       {"notas", false},
      {"2026-01-02_030405x", false},
  };
  for (const auto& [nome, e] : casos) EXPECT_EQ(e_nome_de_copia(nome), e) << nome;
}

TEST(LojaCopias, ANewCopyComesAfterEveryCopyOfItsSecond) {
  std::tm q{};
  q.tm_year = 2026 - 1900;
  q.tm_mon = 0;
  q.tm_mday = 2;
  q.tm_hour = 3;
  q.tm_min = 4;
  q.tm_sec = 5;
  struct Caso {
    std::vector<std::string> nomes;
    const char* nova;
  };
  const Caso casos[] = {
      {{}, "2026-01-02_030405"},
      {{"2026-01-02_030404", "notas"}, "2026-01-02_030405"},
      {{"2026-01-02_030405"}, "2026-01-02_030405-2"},
      // The plain name removed by the rotation does not come back as the
      // oldest of the second.
      {{"2026-01-02_030405-2", "2026-01-02_030405-3"}, "2026-01-02_030405-4"},
      {{"2026-01-02_030405-9", "2026-01-02_030405-10"}, "2026-01-02_030405-11"},
      {{"2026-01-02_0304051"}, "2026-01-02_030405"},
  };
  for (const Caso& c : casos) EXPECT_EQ(nome_copia_nova(q, c.nomes), c.nova);
}

TEST(LojaCopias, TheNewCopyIsNeverRemoved) {
  // The clock set back: the copy just made has the oldest name.
  const std::vector<std::string> nomes = {"2026-01-03_000000", "2026-01-04_000000", "2025-06-01_000000"};
  EXPECT_EQ(copias_a_remover(nomes, 2, "2025-06-01_000000"), std::vector<std::string>{"2026-01-03_000000"});
  EXPECT_EQ(copias_a_remover(nomes, 1, "2025-06-01_000000"),
            (std::vector<std::string>{"2026-01-03_000000", "2026-01-04_000000"}));
  EXPECT_EQ(copias_a_remover(nomes, 3, "2025-06-01_000000"), std::vector<std::string>{});
}

TEST(LojaCopias, RotationKeepsTheNewestAndNothingElseGoes) {
  const std::vector<std::string> nomes = {"2026-01-03_000000",   "notas.txt",         "2026-01-01_235959",
                                          "2026-01-02_120000-2", "2026-01-02_120000", "2026-01-02_120000-10",
                                          ".a-copiar-99"};
  EXPECT_EQ(copias_a_remover(nomes, 30), std::vector<std::string>{});
  EXPECT_EQ(copias_a_remover(nomes, 5), std::vector<std::string>{});
  EXPECT_EQ(copias_a_remover(nomes, 3), (std::vector<std::string>{"2026-01-01_235959", "2026-01-02_120000"}));
  EXPECT_EQ(copias_a_remover(nomes, 1),
            (std::vector<std::string>{"2026-01-01_235959", "2026-01-02_120000", "2026-01-02_120000-2",
                                      "2026-01-02_120000-10"}));
}

TEST(LojaManifesto, WrittenAndReadBack) {
  Manifesto m;
  m.pasta = "/srv/a loja";
  m.data = "2026-01-02 03:04:05";
  m.ficheiros = {{"data_cliente.dat", 27, std::string(64, 'a')},
                 {"Diario de operacoes.csv", 0, std::string(63, '0') + "f"}};
  const std::string t = escrever_manifesto(m);
  EXPECT_EQ(t,
            "Copia Tolvenar 1\nPasta: /srv/a loja\nData: 2026-01-02 03:04:05\nRegisto: ficheiros\n"
            "Ficheiro: " +
                std::string(64, 'a') + " 27 data_cliente.dat\nFicheiro: " + std::string(63, '0') +
                "f 0 Diario de operacoes.csv\n");
  Manifesto lido;
  std::string erro;
  ASSERT_TRUE(ler_manifesto(t, &lido, &erro)) << erro;
  EXPECT_EQ(lido.pasta, m.pasta);
  EXPECT_EQ(lido.data, m.data);
  EXPECT_FALSE(lido.base_de_dados);
  ASSERT_EQ(lido.ficheiros.size(), 2u);
  EXPECT_EQ(lido.ficheiros[1].nome, "Diario de operacoes.csv");
  EXPECT_EQ(lido.ficheiros[0].tamanho, 27u);
  m.base_de_dados = true;
  ASSERT_TRUE(ler_manifesto(escrever_manifesto(m), &lido, &erro));
  EXPECT_TRUE(lido.base_de_dados);
}

TEST(LojaManifesto, RefusesWhatItDidNotWrite) {
  const std::string h = "Copia Tolvenar 1\nPasta: /p\nData: d\nRegisto: ficheiros\n";
  const std::string hash = std::string(64, 'b');
  struct Caso {
    std::string texto;
    const char* erro;
  };
  const Caso casos[] = {
      {"", "nao e um manifesto de copia do Tolvenar"},
      {"Copia Tolvenar 2\n", "nao e um manifesto de copia do Tolvenar"},
      {h, "manifesto incompleto"},
      {h + "Ficheiro: " + hash + " 1 a", "manifesto cortado (ultima linha sem fim)"},
      {h + "Ficheiro: " + hash + " 1 ../a\n", "manifesto: nome de ficheiro invalido na linha 5"},
      {h + "Ficheiro: " + hash + " 1 a/b\n", "manifesto: nome de ficheiro invalido na linha 5"},
      {h + "Ficheiro: " + hash + " 1 \n", "manifesto: nome de ficheiro invalido na linha 5"},
      {h + "Ficheiro: " + hash.substr(1) + " 1 a\n", "manifesto: linha 5 malformada"},
      {h + "Ficheiro: " + std::string(64, 'B') + " 1 a\n", "manifesto: linha 5 malformada"},
      {h + "Ficheiro: " + hash + " -1 a\n", "manifesto: linha 5 malformada"},
      {h + "Ficheiro: " + hash + " 1\n", "manifesto: linha 5 malformada"},
      {h + "Ficheiro: " + hash + " 1 a\nFicheiro: " + hash + " 2 a\n", "manifesto: a repetido"},
      {h + "Outra: x\n", "manifesto: linha 5 desconhecida"},
      {"Copia Tolvenar 1\nPasta: /p\nData: d\nRegisto: papel\n",
       "manifesto: registo desconhecido na linha 4"},
      {"Copia Tolvenar 1\nData: d\nRegisto: ficheiros\nFicheiro: " + hash + " 1 a\n", "manifesto incompleto"},
  };
  for (const Caso& c : casos) {
    Manifesto m;
    std::string erro;
    EXPECT_FALSE(ler_manifesto(c.texto, &m, &erro)) << c.texto;
    EXPECT_EQ(erro, c.erro) << c.texto;
  }
}

TEST(LojaBaseDeDados, PasswordApartFromTheEnvironment) {
  struct Caso {
    const char* ligacao;
    std::vector<std::pair<std::string, std::string>> ambiente;
    const char* senha;
  };
  const Caso casos[] = {
      {"host=caixa port=5433 dbname=loja user=balcao password=s3gr:do",
       {{"PGHOST", "caixa"}, {"PGPORT", "5433"}, {"PGDATABASE", "loja"}, {"PGUSER", "balcao"}},
       "s3gr:do"},
      {"postgresql://balcao:p%40ss@caixa:5432/loja?sslmode=require",
       {{"PGHOST", "caixa"},
        {"PGPORT", "5432"},
        {"PGDATABASE", "loja"},
        {"PGUSER", "balcao"},
        {"PGSSLMODE", "require"}},
       "p@ss"},
      {"dbname=loja", {{"PGDATABASE", "loja"}}, ""},
  };
  for (const Caso& c : casos) {
    std::vector<std::pair<std::string, std::string>> ambiente;
    std::string senha, erro;
    ASSERT_TRUE(ambiente_pg(c.ligacao, &ambiente, &senha, &erro)) << c.ligacao << ": " << erro;
    EXPECT_EQ(senha, c.senha) << c.ligacao;
    // Order is libpq's; compare as sets.
    std::sort(ambiente.begin(), ambiente.end());
    auto quer = c.ambiente;
    std::sort(quer.begin(), quer.end());
    EXPECT_EQ(ambiente, quer) << c.ligacao;
  }
  std::vector<std::pair<std::string, std::string>> ambiente;
  std::string senha, erro;
  EXPECT_FALSE(ambiente_pg("host=h password='segredo", &ambiente, &senha, &erro));
  EXPECT_EQ(erro.find("segredo"), std::string::npos);
  EXPECT_EQ(linha_pgpass("a:b\\c"), "*:*:*:*:a\\:b\\\\c\n");
}

}  // namespace
}  // namespace loja
