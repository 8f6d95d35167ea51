// quillgate-cli convert and print with a target (--to ansi|utf8|binary) and
// with text forms rewritten (--rewrite): what each run leaves on disk, its
// lines and its exit status.
#include <string>
#include <vector>

#include "core/test_support.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::CliRun;
using testing::Crlf;
using testing::Hex;
using testing::RunCli;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

// The UTF-8 byte order mark. The expected UTF-8 files and printed texts below begin with it and
// the code page ones do not, so a mark dropped or added in the wrong place shows up as a
// difference in bytes.
const std::string kBom = "\xEF\xBB\xBF";
// Caption = wide string U+6587 U+672C ("文本"): nothing in code page 1252.
const std::string kChineseForm =
    BinaryForm(ShortString("Caption") + Hex("12 02 00 00 00 87 65 2C 67"));
// What kChineseForm becomes in UTF-8. Its wide string holds two units, low byte first: 87 65 is
// U+6587, written E6 96 87, and 2C 67 is U+672C, written E6 9C AC. A text made from a binary form
// has CRLF line ends, hence Crlf around the pieces on both sides of the caption.
const std::string kChineseUtf8 =
    kBom + Crlf("object Form1: TForm1\n  Caption = '") + "\xE6\x96\x87\xE6\x9C\xAC" + Crlf("'\nend\n");
// A text form as newer IDEs write it: LF line ends, a number as written by
// hand, codes for the caption.
const std::string kCodes = "object Form1: TForm1\n  Left = 0010\n  Caption = #25991#26412\nend\n";
// kCodes with nothing but the caption changed: #25991 is U+6587 and #26412 is U+672C. The LF line
// ends and the 0010 stay, because a rewrite must not reformat what it has no need to touch.
const std::string kCodesUtf8 =
    kBom + "object Form1: TForm1\n  Left = 0010\n  Caption = '\xE6\x96\x87\xE6\x9C\xAC'\nend\n";
// The same rewrite in code page 936, where each of the two characters takes two bytes: CE C4 and
// B1 BE. There is no byte order mark here.
const std::string kCodes936 = "object Form1: TForm1\n  Left = 0010\n  Caption = '\xCE\xC4\xB1\xBE'\nend\n";
// This and kPlainBinary must describe the same form, since cases convert or print one and expect
// the other: change both together. The 10 here is 02 0A there, and the size 1A (26) counts the
// bytes from TPF0 on: 4 + 7 for TForm1 + 6 for Form1 + 5 for Left + 2 for the value + 2 closing
// zeros.
const std::string kPlainText = Crlf("object Form1: TForm1\n  Left = 10\nend\n");
// kPlainText as a binary form file, as the IDEs write it.
const std::string kPlainBinary = Hex("FF 0A 00") + "TFORM1" + Hex("00 30 10 1A 00 00 00") + "TPF0" +
                                 ShortString("TForm1") + ShortString("Form1") + ShortString("Left") +
                                 Hex("02 0A 00 00");

// One row of the tables in three of the tests below. Rows are filled by position, so a field added
// or moved here shifts the values of every row.
struct Case {
  const char* what;
  Snapshot before;
  std::vector<std::string> args;
  // In these tables 0 means that all went as asked, 1 that a form was refused, lost characters,
  // could not be read or differs from its backup, and 2 that the command line itself was wrong.
  int status;
  std::string out;
  std::string err;
  // The whole folder after the run, not just the form named: a backup or temporary file left over
  // fails the row. Rows that change nothing still spell it out.
  Snapshot after;
};

TEST(ConvertTargets, EachTargetAndTextFormsRewritten) {
  const Case cases[] = {
      {"a binary form into UTF-8: nothing lost, the backup deleted",
       {{"a.dfm", kChineseForm}}, {"convert", "--to", "utf8", "a.dfm"}, 0,
       "1 converted, 0 already text, 0 not converted\n", "", {{"a.dfm", kChineseUtf8}}},
      {"text forms keep their codes unless asked",
       {{"t.dfm", kCodes}}, {"convert", "t.dfm"}, 0,
       "0 converted, 1 already text, 0 not converted\n", "", {{"t.dfm", kCodes}}},
      {"--to utf8 rewrites a text form: its codes become characters, the rest stays",
       {{"t.dfm", kCodes}}, {"convert", "--to=utf8", "t.dfm"}, 0,
       "1 converted, 0 already text, 0 not converted\n", "", {{"t.dfm", kCodesUtf8}}},
      {"--rewrite in the code page",
       {{"t.dfm", kCodes}}, {"convert", "--rewrite", "--codepage", "936", "t.dfm"}, 0,
       "1 converted, 0 already text, 0 not converted\n", "", {{"t.dfm", kCodes936}}},
      {"a rewrite that would lose characters is refused",
       {{"t.dfm", kCodes}}, {"convert", "--rewrite", "t.dfm"}, 1,
       "0 converted, 0 already text, 1 not converted\n",
       "quillgate-cli: t.dfm: not converted: 2 characters cannot be written in code page 1252 and are "
       "written as \"?\" or a similar character, so it is not rewritten: --to utf8 keeps every "
       "character, --allow-loss rewrites it anyway (keeping its backup)\n",
       {{"t.dfm", kCodes}}},
      {"--allow-loss rewrites it and keeps its backup",
       {{"t.dfm", kCodes}}, {"convert", "--rewrite", "--allow-loss", "t.dfm"}, 1,
       "0 converted, 0 already text, 0 not converted, 1 converted with lost characters (backup kept)\n",
       "quillgate-cli: t.dfm: converted, but 2 characters cannot be written in code page 1252 and "
       "are written as \"?\" or a similar character; t.txtdfm is kept, the only copy without loss: "
       "restore it and convert again with --codepage N or --to utf8\n",
       {{"t.dfm", "object Form1: TForm1\n  Left = 0010\n  Caption = '?" "?'\nend\n"}, {"t.txtdfm", kCodes}}},
      {"a text form already in its target is left alone and counted apart",
       {{"t.dfm", kCodesUtf8}}, {"convert", "--to", "utf8", "-v", "t.dfm"}, 0,
       "0 converted, 0 already text, 0 not converted, 1 already in the target\n",
       "quillgate-cli: t.dfm: already in its target\n", {{"t.dfm", kCodesUtf8}}},
      {"a text form into a binary one, as the IDEs write it",
       {{"t.dfm", kPlainText}}, {"convert", "--to", "binary", "t.dfm"}, 0,
       "1 converted, 0 already text, 0 not converted\n", "", {{"t.dfm", kPlainBinary}}},
      {"a binary form is already binary",
       {{"b.dfm", kPlainBinary}}, {"convert", "--to", "binary", "b.dfm"}, 0,
       "0 converted, 0 already text, 0 not converted, 1 already in the target\n", "",
       {{"b.dfm", kPlainBinary}}},
      {"a text form that cannot be read is named with the line and column",
       {{"t.dfm", "object Form1: TForm1\n  Left 10\nend\n"}}, {"convert", "--rewrite", "t.dfm"}, 1,
       "0 converted, 0 already text, 1 not converted\n",
       "quillgate-cli: t.dfm: not converted: Syntax error on line 2, column 8: '=' expected\n",
       {{"t.dfm", "object Form1: TForm1\n  Left 10\nend\n"}}},
      {"the dry run lists what would be rewritten and names what would be refused",
       {{"a.dfm", kCodes}, {"b.dfm", kPlainText}, {"c.dfm", kChineseForm}},
       {"convert", "--dry-run", "--rewrite", "."}, 1,
       "./c.dfm\n1 form file would be converted, 0 already text, 1 would not be converted, 1 already "
       "in the target; nothing was changed\n",
       "quillgate-cli: ./a.dfm: would not be converted: 2 characters cannot be written in code page "
       "1252 and are written as \"?\" or a similar character, so it is not rewritten: --to utf8 "
       "keeps every character, --allow-loss rewrites it anyway (keeping its backup)\n"
       "quillgate-cli: ./c.dfm: would be converted, but 2 characters cannot be written in code page "
       "1252 and are written as \"?\" or a similar character\n",
       {{"a.dfm", kCodes}, {"b.dfm", kPlainText}, {"c.dfm", kChineseForm}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so that no backup or rewritten form from one row can change the
    // next.
    TempFolder folder;
    folder.Make(c.before);
    const CliRun run = RunCli(folder, c.args);
    // EXPECT and not ASSERT: a row that fails still shows its status, both outputs and its files,
    // and the rows after it still run.
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.after, folder.Files());
  }
}

// Backups kept from every target (.bindfm of a binary form, .txtdfm of a
// text form) are told apart from what changed since, and restore puts each
// back, whatever became of its form.
TEST(ConvertTargets, KeptBackupsOfEveryTargetAreKnownAndRestored) {
  TempFolder folder;
  // One form for each way a backup comes about: binary to UTF-8 (b), text to UTF-8 (u), text to
  // binary (w) and text to a code page (t). Both u and t start from kCodes, so their backups are
  // equal and only the rewritten forms differ.
  folder.Make({{"b.dfm", kChineseForm}, {"u.dfm", kCodes}, {"w.dfm", kPlainText}, {"t.dfm", kCodes}});
  // ASSERT, because the check and the restore below mean nothing unless all three conversions went
  // through.
  ASSERT_EQ(0, RunCli(folder, {"convert", "--to", "utf8", "--keep-backup", "b.dfm", "u.dfm"}).status);
  ASSERT_EQ(0, RunCli(folder, {"convert", "--to", "binary", "--keep-backup", "w.dfm"}).status);
  // 936 has both caption characters, so nothing is lost and the status is 0; in 1252 this rewrite
  // would be refused.
  ASSERT_EQ(0, RunCli(folder, {"convert", "--rewrite", "--codepage", "936", "--keep-backup", "t.dfm"}).status);
  // The backup's extension tells what the form was before, not what it became: w.dfm is binary
  // now, yet its backup is w.txtdfm.
  EXPECT_EQ((Snapshot{{"b.dfm", kChineseUtf8}, {"b.bindfm", kChineseForm}, {"u.dfm", kCodesUtf8},
                      {"u.txtdfm", kCodes}, {"w.dfm", kPlainBinary}, {"w.txtdfm", kPlainText},
                      {"t.dfm", kCodes936}, {"t.txtdfm", kCodes}}),
            folder.Files());
  // The lines on kept backups are asked for by --strict: the first row of CheckVerify has an exact
  // backup too, runs without it and expects no output.
  CliRun run = RunCli(folder, {"check", "--strict", "--verify", "--codepage", "936", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("./w.dfm\n", run.out);  // binary again, as asked
  EXPECT_EQ("quillgate-cli: ./b.bindfm: the binary form file of ./b.dfm, kept; ./b.dfm is its exact "
            "text, and quillgate-cli prune drops it\n"
            "quillgate-cli: ./t.txtdfm: the earlier text of ./t.dfm, kept; ./t.dfm is exactly its "
            "rewrite, and quillgate-cli prune drops it\n"
            "quillgate-cli: ./u.txtdfm: the earlier text of ./u.dfm, kept; ./u.dfm is exactly its "
            "rewrite, and quillgate-cli prune drops it\n"
            "quillgate-cli: ./w.txtdfm: the earlier text of ./w.dfm, kept; ./w.dfm is exactly its "
            "rewrite, and quillgate-cli prune drops it\n",
            run.err);
  run = RunCli(folder, {"restore", "--codepage", "936", "."});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("restored ./b.dfm from ./b.bindfm\nrestored ./t.dfm from ./t.txtdfm\n"
            "restored ./u.dfm from ./u.txtdfm\nrestored ./w.dfm from ./w.txtdfm\n"
            "4 restored, 0 not restored\n",
            run.out);
  // The same files as at the start: each form has its first bytes again, and no .bindfm or .txtdfm
  // is left.
  EXPECT_EQ((Snapshot{{"b.dfm", kChineseForm}, {"u.dfm", kCodes}, {"w.dfm", kPlainText}, {"t.dfm", kCodes}}),
            folder.Files());
}

TEST(CheckVerify, ReadsFormsWholeAndComparesKeptBackups) {
  const std::string text = Crlf("object Form1: TForm1\n  Left = 10\nend\n");
  // One digit away from the text above and of the same length, so only a comparison of contents
  // can tell them apart. In the expected "(10 and 11)" the backup's value comes first.
  const std::string edited = Crlf("object Form1: TForm1\n  Left = 11\nend\n");
  // Each row expects its files unchanged, since check only reports. Columns count from 1 and
  // include the indent: in "  Left = )" the bracket is at column 10.
  const Case cases[] = {
      {"a text and its exact backup", {{"a.dfm", text}, {"a.bindfm", kPlainBinary}}, {"check", "--verify", "."}, 0,
       "", "", {{"a.dfm", text}, {"a.bindfm", kPlainBinary}}},
      {"a text edited after its conversion", {{"a.dfm", edited}, {"a.bindfm", kPlainBinary}},
       {"check", "--verify", "--strict", "."}, 1, "",
       "quillgate-cli: ./a.bindfm: the binary form file of ./a.dfm, kept; ./a.dfm was changed since "
       "its conversion\n"
       "quillgate-cli: ./a.dfm: does not hold the values of its backup ./a.bindfm: Form1.Left: the "
       "value differs (10 and 11)\n",
       {{"a.dfm", edited}, {"a.bindfm", kPlainBinary}}},
      {"a text form that does not read", {{"b.dfm", "object Form1: TForm1\n  Left = )\nend\n"}},
       {"check", "--verify", "."}, 1, "",
       "quillgate-cli: ./b.dfm: cannot be read whole: Syntax error on line 2, column 10: value expected, not ')'\n",
       {{"b.dfm", "object Form1: TForm1\n  Left = )\nend\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.before);
    const CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.after, folder.Files());
  }
}

TEST(PrintTargets, ShowsAnyFormInEachNotation) {
  // Printing a text form writes it anew from its values, unlike a rewrite by convert: 0010 comes
  // out as 10 and LF as CRLF, so kCodesUtf8 cannot serve as the expected output. The damaged form
  // stops right after "Top = ", with no line end, and the error goes to the other stream.
  const Case cases[] = {
      {"a text form's values in ANSI", {{"t.dfm", kCodes}}, {"print", "--codepage", "936", "--to", "ansi", "t.dfm"}, 0,
       Crlf("object Form1: TForm1\n  Left = 10\n  Caption = '\xCE\xC4\xB1\xBE'\nend\n"), "", {{"t.dfm", kCodes}}},
      {"a text form in UTF-8", {{"t.dfm", kCodes}}, {"print", "--to", "utf8", "t.dfm"}, 0,
       kBom + Crlf("object Form1: TForm1\n  Left = 10\n  Caption = '\xE6\x96\x87\xE6\x9C\xAC'\nend\n"), "",
       {{"t.dfm", kCodes}}},
      {"a binary form in UTF-8", {{"a.dfm", kChineseForm}}, {"print", "--to", "utf8", "a.dfm"}, 0, kChineseUtf8, "",
       {{"a.dfm", kChineseForm}}},
      {"a text form as binary", {{"t.dfm", kPlainText}}, {"print", "--to", "binary", "t.dfm"}, 0, kPlainBinary, "",
       {{"t.dfm", kPlainText}}},
      {"a damaged text: what comes before the damage, then where it is", {{"t.dfm", "object Form1: TForm1\n  Left = 1\n  Top = )\nend\n"}},
       {"print", "--to", "ansi", "t.dfm"}, 1, Crlf("object Form1: TForm1\n  Left = 1\n  Top = "),
       "quillgate-cli: t.dfm: Syntax error on line 3, column 9: value expected, not ')'\n",
       {{"t.dfm", "object Form1: TForm1\n  Left = 1\n  Top = )\nend\n"}}},
      {"--to and --utf8 do not go together", {{"t.dfm", kPlainText}}, {"print", "--utf8", "--to", "ansi", "t.dfm"}, 2, "",
       "quillgate-cli: --utf8 shows the ANSI text in UTF-8; it does not go with --to\n"
       "Try 'quillgate-cli print --help' for more information.\n",
       {{"t.dfm", kPlainText}}},
      {"an unknown target", {{"t.dfm", kPlainText}}, {"print", "--to", "rtf", "t.dfm"}, 2, "",
       "quillgate-cli: unknown target 'rtf' (use ansi, utf8 or binary)\nTry 'quillgate-cli print --help' for more information.\n",
       {{"t.dfm", kPlainText}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.before);
    const CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.status, run.status);
    // Compared byte for byte, line ends, byte order mark and the zero bytes of a binary form
    // included.
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    // Print writes to its output alone, so every row expects the folder just as it was made.
    EXPECT_EQ(c.after, folder.Files());
  }
}

}  // namespace
}  // namespace quillgate
