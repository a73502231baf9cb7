/*
 * Checks the reading rule for name bytes, the way back to bytes, the search key, the choice of a
 * register's encoding and the base letters. Two tests are driven by parameters: each row of an
 * INSTANTIATE list becomes a test of its own, run by the TEST_P body above it, while two later
 * tests loop over local arrays. kJoaoUtf8 and kJoao1252 hold one name in both encodings, so that
 * either can serve as the expected result for the other.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "JOÃO CONCEIÇÃO" as the two encodings of a shop's register hold it.
const std::string kJoaoUtf8 = "JO\xC3\x83O CONCEI\xC3\x87\xC3\x83O";
// Each accented letter is one byte. 0xC3 followed by O is no UTF-8 sequence, which is what makes
// decode read this one as Windows-1252.
const std::string kJoao1252 = "JO\xC3O CONCEI\xC7\xC3O";

// nome becomes the end of the test's name, so it must be unique in its list and made of letters,
// digits and underscores.
struct CasoLeitura {
  const char* nome;
  std::string bytes;
  std::u32string lido;
};

class Leitura : public ::testing::TestWithParam<CasoLeitura> {};

TEST_P(Leitura, UmaRegraParaOsBytes) {
  const CasoLeitura& c = GetParam();
  EXPECT_EQ(charset::decode(c.bytes), c.lido);
  EXPECT_EQ(charset::to_utf8(c.bytes), charset::utf8(c.lido));
  EXPECT_TRUE(charset::valid_utf8(charset::to_utf8(c.bytes)));
}

// In the mistura row, C3 83 alone would be a valid U+00C3, but the C3 left at the end spoils the
// text, so all three bytes are read singly and 0x83 gives U+0192. The surrogate row has the bit
// pattern of a three-byte sequence and fails only on its value, 0xD800.
INSTANTIATE_TEST_SUITE_P(
    Nomes, Leitura,
    ::testing::Values(CasoLeitura{"ascii", "ANA", U"ANA"}, CasoLeitura{"vazio", "", U""},
                      CasoLeitura{"utf8", kJoaoUtf8, U"JO\u00C3O CONCEI\u00C7\u00C3O"},
                      CasoLeitura{"windows1252", kJoao1252, U"JO\u00C3O CONCEI\u00C7\u00C3O"},
                      // Windows-1252's own signs, and the five undefined bytes as the
                      // control characters of their number.
                      CasoLeitura{"sinais_1252", "\x80\x8C\x9C\x93x\x94", U"\u20AC\u0152\u0153\u201Cx\u201D"},
                      CasoLeitura{"indefinidos_1252", "A\x81\x8D\x8F\x90\x9D",
                                  U"A\u0081\u008D\u008F\u0090\u009D"},
                      // A sequence cut short, an overlong form and a surrogate are not
                      // UTF-8: the whole name is read as Windows-1252.
                      CasoLeitura{"utf8_cortado", "JO\xC3", U"JO\u00C3"},
                      CasoLeitura{"utf8_longo", "\xC0\xAF", U"\u00C0\u00AF"},
                      CasoLeitura{"surrogate", "\xED\xA0\x80", U"\u00ED\u00A0\u20AC"},
                      CasoLeitura{"mistura", "\xC3\x83\xC3", U"\u00C3\u0192\u00C3"}),
    [](const ::testing::TestParamInfo<CasoLeitura>& p) { return std::string(p.param.nome); });

TEST(Charset, TodoOByteDeWindows1252VoltaAoMesmoByte) {
  // Every byte has a reading, and it encodes back to that byte: a name
  // read from a Windows-1252 register and written again is the same.
  std::string todos;
  for (int b = 1; b < 256; ++b) todos.push_back(static_cast<char>(b));
  // Makes sure that decode takes the Windows-1252 path, which the round trip is meant to exercise:
  // 0x80 after 0x7F cannot start a sequence.
  ASSERT_FALSE(charset::valid_utf8(todos));
  std::string volta;
  ASSERT_TRUE(charset::encode(charset::decode(todos), charset::Encoding::kWindows1252, &volta));
  EXPECT_EQ(volta, todos);
  ASSERT_TRUE(charset::encode(charset::decode(kJoaoUtf8), charset::Encoding::kWindows1252, &volta));
  EXPECT_EQ(volta, kJoao1252);
  ASSERT_TRUE(charset::encode(charset::decode(kJoao1252), charset::Encoding::kUtf8, &volta));
  EXPECT_EQ(volta, kJoaoUtf8);
  // A character Windows-1252 lacks: refused, the output untouched.
  volta = "x";
  // U+0150 is above U+00FF and not among the table's characters, so windows1252_byte gives -1.
  EXPECT_FALSE(charset::encode(U"\u0150", charset::Encoding::kWindows1252, &volta));
  EXPECT_EQ(volta, "x");
}

struct CasoProcura {
  const char* nome;
  std::string nome_registo, procurado;
  bool acha;
};

class Procura : public ::testing::TestWithParam<CasoProcura> {};

TEST_P(Procura, AcentosECapitaisAParte) {
  const CasoProcura& c = GetParam();
  EXPECT_EQ(charset::holds(c.nome_registo, c.procurado), c.acha);
}

// nao_junta shows that the space stays in the key: "JOAO CONCEICAO" does not hold "JOAOC". In
// indefinido, 0x81 has no base letters, so the key keeps it as the bytes C2 81 and does not match.
// The ESPA\xD1 literal is split because a following A would be read as another hex digit of the
// escape.
INSTANTIATE_TEST_SUITE_P(Nomes, Procura,
                         ::testing::Values(CasoProcura{"joao_utf8", kJoaoUtf8, "JOAO", true},
                                           CasoProcura{"joao_1252", kJoao1252, "JOAO", true},
                                           CasoProcura{"joao_pequenas", kJoao1252, "jo\xC3\xA3o", true},
                                           CasoProcura{"conceicao", kJoaoUtf8, "CONCEICAO", true},
                                           CasoProcura{"conceicao_pequenas", kJoao1252, "conceicao", true},
                                           CasoProcura{"acento_no_procurado", "JOAO", "JO\xC3\x83O", true},
                                           CasoProcura{"ana_maria", "ANA MARIA", "ana", true},
                                           CasoProcura{"vazio", kJoao1252, "", true},
                                           CasoProcura{"outro", kJoaoUtf8, "JOSE", false},
                                           CasoProcura{"nao_junta", kJoaoUtf8, "JOAOC", false},
                                           CasoProcura{"espanha",
                                                       "ESPA\xD1"
                                                       "A",
                                                       "espana", true},
                                           CasoProcura{"indefinido", "JO\x81O", "JOAO", false},
                                           CasoProcura{"indefinido_igual", "JO\x81O", "JO\x81O", true}),
                         [](const ::testing::TestParamInfo<CasoProcura>& p) {
                           return std::string(p.param.nome);
                         });

TEST(Charset, ChaveDaProcura) {
  EXPECT_EQ(charset::fold("Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o"), "JOAO CONCEICAO");
  // This text is not valid UTF-8, so it is read as Windows-1252: 0xC6 gives the two letters AE,
  // and 0xDF gives "ss", made capital.
  EXPECT_EQ(charset::fold("\xC6sop \xDF"), "AESOP SS");
  EXPECT_EQ(charset::fold("ana-maria 12"), "ANA-MARIA 12");
}

TEST(Charset, CodificacaoDoRegisto) {
  struct Caso {
    std::vector<std::string> linhas;
    charset::Encoding e;
  };
  // In the last case the UTF-8 lines set utf8_, but encoding() lets other_ win, wherever the odd
  // line stands.
  const Caso casos[] = {
      {{}, charset::Encoding::kWindows1252},
      {{"1#1#0#ANA#", "1#2#0#RUI#"}, charset::Encoding::kWindows1252},
      {{"1#1#0#ANA#", "1#2#0#" + kJoaoUtf8 + "#"}, charset::Encoding::kUtf8},
      {{"1#1#0#" + kJoao1252 + "#"}, charset::Encoding::kWindows1252},
      // One line that is not UTF-8 makes the register Windows-1252.
      {{"1#1#0#" + kJoaoUtf8 + "#", "1#2#0#" + kJoao1252 + "#", "1#3#0#" + kJoaoUtf8 + "#"},
       charset::Encoding::kWindows1252},
  };
  for (const Caso& c : casos) {
    // A fresh one for each case, as its flags are never cleared.
    charset::EncodingSeen v;
    for (const std::string& l : c.linhas) v.add(l);
    EXPECT_EQ(v.encoding(), c.e) << c.linhas.size();
  }
}

TEST(Charset, LetrasDeBase) {
  struct Caso {
    char32_t c;
    const char* letras;
    charset::Mark marca;
  };
  const Caso casos[] = {
      {U'A', "A", charset::Mark::kNone},           {U'\u00C1', "A", charset::Mark::kAcute},
      {U'\u00C0', "A", charset::Mark::kGrave},     {U'\u00C2', "A", charset::Mark::kCircumflex},
      {U'\u00C3', "A", charset::Mark::kTilde},     {U'\u00C4', "A", charset::Mark::kDiaeresis},
      {U'\u00C7', "C", charset::Mark::kCedilla},   {U'\u00D1', "N", charset::Mark::kTilde},
      {U'\u00E7', "c", charset::Mark::kCedilla},   {U'\u00F5', "o", charset::Mark::kTilde},
      {U'\u00FC', "u", charset::Mark::kDiaeresis}, {U'\u00C6', "AE", charset::Mark::kNone},
      {U'\u20AC', "EUR", charset::Mark::kNone},    {U'\u0081', "", charset::Mark::kNone},
      {U'\u03A9', "", charset::Mark::kNone},
  };
  for (const Caso& c : casos) {
    const charset::Base b = charset::base(c.c);
    // letters is a plain pointer, so EXPECT_STREQ is needed to compare the text and not the
    // addresses.
    EXPECT_STREQ(b.letters, c.letras) << static_cast<unsigned>(c.c);
    EXPECT_EQ(b.mark, c.marca) << static_cast<unsigned>(c.c);
  }
  EXPECT_FALSE(charset::printable(U'\u0081'));
  EXPECT_FALSE(charset::printable(U'\u0007'));
  EXPECT_TRUE(charset::printable(U'\u00C3'));
}

}  // namespace
