#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/decimal_separator.h"

namespace quillgate {
namespace {

TEST(CodePageTest, AnsiCodePageOfLocale) {
  struct Case {
    const char* locale;
    int code_page;
  } cases[] = {
      {"", 1252},           {"C", 1252},          {"POSIX", 1252},       {"C.UTF-8", 1252},
      {"en_US.UTF-8", 1252}, {"de_DE", 1252},      {"pt_BR.UTF-8", 1252}, {"zh_CN.UTF-8", 936},
      {"zh_SG", 936},       {"zh_TW.Big5", 950},  {"zh_HK.UTF-8", 950},  {"zh_MO", 950},
      {"ja_JP.eucJP", 932}, {"ko_KR.UTF-8", 949}, {"th_TH", 874},        {"vi_VN", 1258},
      {"ar_EG", 1256},      {"fa_IR", 1256},      {"ur_PK", 1256},       {"he_IL", 1255},
      {"el_GR", 1253},      {"tr_TR", 1254},      {"az_AZ", 1254},       {"et_EE", 1257},
      {"lv_LV", 1257},      {"lt_LT", 1257},      {"cs_CZ", 1250},       {"pl_PL.UTF-8", 1250},
      {"hu_HU", 1250},      {"ro_RO", 1250},      {"hr_HR", 1250},       {"sk_SK", 1250},
      {"sl_SI", 1250},      {"sq_AL", 1250},      {"bs_BA", 1250},       {"ru_RU.UTF-8", 1251},
      {"uk_UA", 1251},      {"be_BY", 1251},      {"bg_BG", 1251},       {"mk_MK", 1251},
      {"sr_RS", 1251},      {"kk_KZ", 1251},      {"eo", 1252},
      // Serbian in Latin letters, Uzbek in Cyrillic ones.
      {"sr_RS@latin", 1250}, {"sr_RS.UTF-8@latin", 1250}, {"sr_ME", 1250}, {"sr_ME.UTF-8", 1250},
      {"uz_UZ", 1254},      {"uz_UZ.UTF-8@cyrillic", 1251},
      {"ky_KG", 1251},      {"tt_RU", 1251},      {"mn_MN", 1251},       {"tg_TJ", 1251},
      {"ba_RU", 1251},      {"tk_TM", 1250},      {"ug_CN", 1256},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code_page, AnsiCodePageForLocale(c.locale)) << c.locale;
}

TEST(CodePageTest, LeadBytesOfLocale) {
  auto count = [](const LeadBytes& lead) {
    int n = 0;
    for (bool b : lead) n += b;
    return n;
  };
  EXPECT_EQ(0, count(LeadBytesForLocale("")));
  EXPECT_EQ(0, count(LeadBytesForLocale("C")));
  EXPECT_EQ(0, count(LeadBytesForLocale("en_US.UTF-8")));
  EXPECT_EQ(0, count(LeadBytesForLocale("sv_SE")));
  EXPECT_EQ(0, count(LeadBytesForLocale("ru_RU.UTF-8")));  // single-byte code page
  EXPECT_EQ(126, count(LeadBytesForLocale("zh_CN.UTF-8")));
  EXPECT_EQ(126, count(LeadBytesForLocale("ko_KR")));
  EXPECT_EQ(126, count(LeadBytesForLocale("zh_TW")));

  LeadBytes sjis = LeadBytesForLocale("ja_JP.UTF-8");
  EXPECT_EQ(31 + 29, count(sjis));
  EXPECT_FALSE(sjis[0x80]);
  EXPECT_TRUE(sjis[0x81]);
  EXPECT_TRUE(sjis[0x9F]);
  EXPECT_FALSE(sjis[0xA0]);
  EXPECT_FALSE(sjis[0xDF]);
  EXPECT_TRUE(sjis[0xE0]);
  EXPECT_TRUE(sjis[0xFC]);
  EXPECT_FALSE(sjis[0xFD]);
}

TEST(CodePageTest, OnlyAnsiCodePagesCanBeChosen) {
  for (int cp : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    EXPECT_TRUE(IsSupportedCodePage(cp)) << cp;
  }
  for (int cp : {0, 65001, 1200, 437, 1259, 20932}) EXPECT_FALSE(IsSupportedCodePage(cp)) << cp;
  EXPECT_THROW(SetCodePage(65001), std::invalid_argument);
}

std::string Ansi(int code_page, const std::u16string& text, std::size_t* lost = nullptr) {
  SetCodePage(code_page);
  std::string result = WideToAnsi(text.data(), static_cast<std::ptrdiff_t>(text.size()), lost);
  SetCodePage(1252);
  return result;
}

TEST(WideToAnsiTest, Conversions) {
  struct Case {
    int code_page;
    std::u16string text;
    std::string bytes;
    std::size_t lost;
  } cases[] = {
      {1252, u"", "", 0},
      {1252, std::u16string(u"a\0b", 3), std::string("a\0b", 3), 0},
      {1252, u"\u00E9\u20AC", "\xE9\x80", 0},
      {1252, u"\u4E2D", "?", 1},
      {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", 0},
      {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B", 0},
      {949, u"\uD55C", "\xC7\xD1", 0},
      {950, u"\u4E2D", "\xA4\xA4", 0},
      {1251, u"\u0416", "\xC6", 0},
      // ASCII control characters keep their codes in every code page.
      {932, u"\u001A\u001C\u007F\u65E5", "\x1A\x1C\x7F\x93\xFA", 0},
      {936, u"\\~", "\\~", 0},
      // A character beyond U+FFFF that the code page lacks is one "?" per
      // unit of its pair, and one lost character; a lone surrogate is a "?"
      // and a lost character of its own, whatever stands beside it.
      {936, u"\U0001F600", "??", 1},
      {1252, u"a\U0001F600b", "a??b", 1},
      {1252, std::u16string(1, char16_t(0xD800)) + u"a", "?a", 1},
      {1252, u"a" + std::u16string(1, char16_t(0xDE00)) + u"b", "a?b", 1},
      {1252, std::u16string{0xD83D, 0xD83D} + u"\u00E9", "??\xE9", 2},
      {1252, std::u16string{0xD83D, 0xD83D, 0xDE00}, "???", 2},
      {936, std::u16string{0xD83D, 0xDE00, 0xDE00}, "???", 2},
      {1252, std::u16string{0xDE00, 0xD83D}, "??", 2},
      // A closest fit is written, and counted: the original never comes back.
      {1252, u"Total\uFF1A\uFF11\uFF10\uFF10\uFF05", "Total:100%", 5},
      {1252, u"\uFF41\u00E9\u4E2D", "a\xE9?", 2},
      {932, u"\u65E5\uFF1A", "\x93\xFA\x81\x46", 0},
      {1252, u"\u0100\u0101", "Aa", 2},
      {1251, u"\u00C0", "A", 1},
      {1250, u"\u00A1", "!", 1},
      {932, u"\u00A5", "\\", 1},
      {932, u"\uFF5E", "\x81\x60", 0},
      // Where the code page has a byte of its own for a character that
      // another page lacks.
      {932, u"\u0080", "\x80", 0},
      {1252, u"\u00AD", "\xAD", 0},
      {1253, u"\u00AA", "?", 1},
      // Format characters the code page lacks are a "?", not dropped.
      {874, u"a\u00ADb", "a?b", 1},
      {1252, u"a\u034Fb", "a?b", 1},
      {936, u"\u034F", "?", 1},
  };
  for (const Case& c : cases) {
    std::size_t lost = 0;
    EXPECT_EQ(c.bytes, Ansi(c.code_page, c.text, &lost)) << c.code_page;
    EXPECT_EQ(c.lost, lost) << c.code_page;
  }
}

// Windows reads the symbol from the user's locale, not from the environment.
#ifndef _WIN32
TEST(DecimalSeparatorTest, FromTheLocaleEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  std::string saved_value = saved ? saved : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ('.', DecimalSeparatorFromLocale());
  setenv("LC_ALL", "no_such_locale", 1);
  EXPECT_EQ('.', DecimalSeparatorFromLocale());
  // Where a German locale is installed its separator is a comma.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    std::setlocale(LC_NUMERIC, "C");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(',', DecimalSeparatorFromLocale());
  }
  if (saved) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}
#endif

TEST(DecimalSeparatorTest, DotForTheDurationOfAGuard) {
  SetDecimalSeparator(',');
  {
    DotDecimalSeparator dot;
    EXPECT_EQ('.', DecimalSeparator());
  }
  EXPECT_EQ(',', DecimalSeparator());
  SetDecimalSeparator('.');
}

}  // namespace
}  // namespace quillgate
