// quillgate-cli's names on the user's terminal and in lists of files: every
// command shows a name with escape sequences or line feeds escaped, unless
// -z ends its list's names in NUL bytes; @LIST and --files-from take the
// names of a file or of standard input.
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

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kTextForm = Crlf("object Form1: TForm1\nend\n");
const std::string kDamaged = kForm.substr(0, kForm.size() - 4);

// Windows takes neither ESC nor a line feed in a name.
#ifndef _WIN32
const std::string kRed = "\x1b[31mred";  // would colour the terminal
const std::string kRedShown = "\\033[31mred";
const std::string kTwoLines = "a\nb";  // would pass for two names
const std::string kTwoLinesShown = "a\\nb";

// Every command, each line that names a file: escaped, the rest as ever.
TEST(Names, EscapedInEveryCommand) {
  struct Case {
    std::string what;
    Snapshot files;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"check lists it", {{kRed + ".dfm", kForm}}, {"check", "."},
       "./" + kRedShown + ".dfm\n", ""},
      {"check -z gives it as it is", {{kRed + ".dfm", kForm}}, {"check", "-z", "."},
       "./" + kRed + ".dfm" + std::string(1, '\0'), ""},
      {"convert --dry-run lists it", {{kTwoLines + ".dfm", kForm}}, {"convert", "--dry-run", "."},
       "./" + kTwoLinesShown +
           ".dfm\n1 binary form file would be converted, 0 already text, 0 would not be "
           "converted; nothing was changed\n",
       ""},
      {"convert names a failure", {{kRed + ".dfm", kDamaged}}, {"convert", "."},
       "0 converted, 0 already text, 1 not converted\n",
       "quillgate-cli: ./" + kRedShown + ".dfm: not converted: Stream read error (at byte 34, in "
       "Form1, property Left)\n"},
      {"convert -v names each", {{kTwoLines + ".dfm", kForm}}, {"convert", "-v", "."},
       "1 converted, 0 already text, 0 not converted\n",
       "quillgate-cli: ./" + kTwoLinesShown + ".dfm: converted\n"},
      {"restore names what it restored", {{kRed + ".bindfm", kForm}}, {"restore", "."},
       "restored ./" + kRedShown + ".dfm from ./" + kRedShown + ".bindfm\n1 restored, 0 not restored\n",
       ""},
      {"prune lists it", {{kRed + ".bindfm", kForm}, {kRed + ".dfm", Crlf("object Form1: TForm1\n  Left = 100\nend\n")}},
       {"prune", "--dry-run", "."},
       "./" + kRedShown + ".bindfm\n1 backup would be dropped, 0 kept; nothing was changed\n", ""},
      {"print names the file", {{kTwoLines + ".dfm", kDamaged}}, {"print", kTwoLines + ".dfm"},
       Crlf("object Form1: TForm1\n") + "  Left = ",
       "quillgate-cli: " + kTwoLinesShown + ".dfm: Stream read error (at byte 34, in Form1, property "
       "Left)\n"},
      {"a PATH that does not exist", {}, {"check", kRed + ".dfm"}, "",
       "quillgate-cli: cannot access '" + kRedShown + ".dfm': no such file or folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.files);
    CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
  }
}
#endif

// @LIST and --files-from: the names of a file, one per line or, with -z,
// each ended by a NUL byte; "-" is standard input (a file here, through
// the shell's redirection). A listed name that does not exist is a line
// and a failure; the rest are worked on.
TEST(Lists, NamesFromAFile) {
  struct Case {
    std::string what;
    Snapshot files;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string counts_one = "1 converted, 0 already text, 0 not converted\n";
  const Case cases[] = {
      {"@LIST, CR LF and empty lines", {{"a.dfm", kForm}, {"t.dfm", kTextForm}, {"list", "a.dfm\r\n\nt.dfm\n"}},
       {"check", "@list"}, 1, "a.dfm\n", ""},
      {"--files-from", {{"a.dfm", kForm}, {"list", "a.dfm\n"}}, {"check", "--files-from", "list"}, 1,
       "a.dfm\n", ""},
      {"--files-from=", {{"a.dfm", kForm}, {"list", "a.dfm\n"}}, {"check", "--files-from=list"}, 1,
       "a.dfm\n", ""},
      {"a list and a PATH, in their order",
       {{"a.dfm", kForm}, {"b.dfm", kForm}, {"list", "b.dfm\n"}}, {"check", "a.dfm", "@list"}, 1,
       "a.dfm\nb.dfm\n", ""},
      {"-z: names end in NUL", {{"a b.dfm", kForm}, {"c.dfm", kForm}, {"list", std::string("a b.dfm\0c.dfm\0", 14)}},
       {"convert", "-z", "--files-from", "list"}, 0, "2 converted, 0 already text, 0 not converted\n", ""},
      {"a name that does not exist", {{"a.dfm", kForm}, {"list", "gone.dfm\na.dfm\n"}},
       {"convert", "@list"}, 1, counts_one,
       "quillgate-cli: cannot access 'gone.dfm': no such file or folder\n"},
      {"an empty list is nothing to do", {{"list", ""}}, {"check", "@list"}, 0, "", ""},
      {"restore takes lists", {{"a.bindfm", kForm}, {"list", "a.bindfm\n"}}, {"restore", "@list"}, 0,
       "restored a.dfm from a.bindfm\n1 restored, 0 not restored\n", ""},
      {"after --, @NAME is a file", {{"@a.dfm", kForm}}, {"check", "--", "@a.dfm"}, 1, "@a.dfm\n", ""},
      {"a list that cannot be read", {}, {"convert", "@missing"}, 2, "",
       "quillgate-cli: cannot read the list of files 'missing': no such file or folder\n"
       "Try 'quillgate-cli convert --help' for more information.\n"},
      {"--files-from without a FILE", {}, {"check", "--files-from"}, 2, "",
       "quillgate-cli: --files-from needs a FILE\n"
       "Try 'quillgate-cli check --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.files);
    CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
  }
}

}  // namespace
}  // namespace quillgate
