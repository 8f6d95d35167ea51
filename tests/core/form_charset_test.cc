// The code page a form's character set properties name, and the watch over
// a text form that finds one made for another code page.
#include "conversion/form_charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillgate {
namespace {

TEST(FormCharset, CodePageOfEachCharset) {
  struct Case {
    std::string value;
    std::optional<int> code_page;
  };
  const Case cases[] = {
      {"GB2312_CHARSET", 936},     {"SHIFTJIS_CHARSET", 932},   {"HANGEUL_CHARSET", 949},
      {"CHINESEBIG5_CHARSET", 950}, {"RUSSIAN_CHARSET", 1251},  {"EASTEUROPE_CHARSET", 1250},
      {"GREEK_CHARSET", 1253},     {"TURKISH_CHARSET", 1254},   {"HEBREW_CHARSET", 1255},
      {"ARABIC_CHARSET", 1256},    {"BALTIC_CHARSET", 1257},    {"VIETNAMESE_CHARSET", 1258},
      {"THAI_CHARSET", 874},       {"gb2312_charset", 936},     {"134", 936},
      {"128", 932},                {"204", 1251},
      // Sets that name no code page, and ANSI_CHARSET, which every
      // language's forms carry.
      {"ANSI_CHARSET", std::nullopt}, {"DEFAULT_CHARSET", std::nullopt}, {"1", std::nullopt},
      {"SYMBOL_CHARSET", std::nullopt}, {"OEM_CHARSET", std::nullopt}, {"MAC_CHARSET", std::nullopt},
      {"JOHAB_CHARSET", std::nullopt}, {"", std::nullopt}, {"999", std::nullopt},
      {"GB2312_CHARSETX", std::nullopt}, {"134x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.code_page, CodePageOfCharset(c.value));
  }
}

TEST(FormCharset, WatchFindsTheFirstMismatch) {
  struct Case {
    std::string text;
    int code_page;
    std::string found;  // "" for none, else "PROPERTY=VALUE:CODE_PAGE"
  };
  const std::string head = "object Form1: TForm1\r\n";
  const Case cases[] = {
      {head + "  Font.Charset = GB2312_CHARSET\r\nend\r\n", 1252, "Font.Charset=GB2312_CHARSET:936"},
      {head + "  Font.Charset = GB2312_CHARSET\r\nend\r\n", 936, ""},
      {head + "  Charset = 204\nend\n", 1252, "Charset=204:1251"},
      {head + "  object L: TLabel\r\n    TitleFont.Charset = HANGEUL_CHARSET\r\n  end\r\nend\r\n", 932,
       "TitleFont.Charset=HANGEUL_CHARSET:949"},
      {head + "  Font.Charset = DEFAULT_CHARSET\r\n  Font.Charset = ANSI_CHARSET\r\nend\r\n", 932, ""},
      // Not a property: a string that reads like one, a name that only ends so.
      {head + "  Caption = \r\n    'Font.Charset = GB2312_CHARSET'\r\nend\r\n", 1252, ""},
      {head + "  Hint = 'x Font.Charset = GB2312_CHARSET'\r\nend\r\n", 1252, ""},
      {head + "  MyCharset = GB2312_CHARSET\r\nend\r\n", 1252, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Whole, and a byte at a time: a line cut between two pieces is read
    // whole.
    CharsetWatch whole(c.code_page);
    whole.Feed(c.text);
    CharsetWatch bytewise(c.code_page);
    for (char byte : c.text) bytewise.Feed(std::string_view(&byte, 1));
    for (const CharsetWatch* watch : {&whole, &bytewise}) {
      const std::optional<FormCharset>& found = watch->Mismatch();
      EXPECT_EQ(c.found, found ? found->property + "=" + found->value + ":" +
                                     std::to_string(found->code_page)
                               : "");
    }
  }
}

TEST(FormCharset, Text) {
  EXPECT_EQ("its Font.Charset is GB2312_CHARSET, made for code page 936",
            CharsetText({"Font.Charset", "GB2312_CHARSET", 936}));
}

}  // namespace
}  // namespace quillgate
