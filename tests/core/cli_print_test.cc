// quillgate-cli print, run as a separate process on files made in a
// temporary folder: standard output byte for byte, standard error, the exit
// status, and the folder left exactly as it was.
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

using testing::BinaryForm;
using testing::CliRun;
using testing::Crlf;
using testing::Hex;
using testing::ResourceHeader;
using testing::RunCli;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

std::vector<std::string> PrintArgs(const std::vector<std::string>& args) {
  std::vector<std::string> all{"print"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// object Form1: TForm1 / Left = 100 / Caption = 'Hello' / end
const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00") +
                                     ShortString("Caption") + Hex("06") + ShortString("Hello"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\n  Caption = 'Hello'\nend\n");
// Hint = wide string U+4E2D: D6 D0 in code page 936, nothing in 1252.
const std::string kChineseForm = BinaryForm(ShortString("Hint") + Hex("12 01 00 00 00 2D 4E"));
const std::string kChineseText936 =
    Crlf("object Form1: TForm1\n  Hint = '") + Hex("D6 D0") + Crlf("'\nend\n");
const std::string kTextForm = Crlf("object Form1: TForm1\n  Left = 100\nend\n");
// --utf8: U+4E2D in UTF-8, in code page 1252 too.
const std::string kChineseTextUtf8 =
    Crlf("object Form1: TForm1\n  Hint = '") + Hex("E4 B8 AD") + Crlf("'\nend\n");
// A text form file in code page 936 holding U+4E2D U+6587.
const std::string kChineseTextForm936 =
    Crlf("object Form1: TForm1\n  Hint = '") + Hex("D6 D0 CE C4") + Crlf("'\nend\n");
const std::string kChineseTextFormUtf8 =
    Crlf("object Form1: TForm1\n  Hint = '") + Hex("E4 B8 AD E6 96 87") + Crlf("'\nend\n");
// The name "K", a zero byte, "x" as a message shows it; the Windows test's
// reading of standard error turns each "\\" into "/", as for a folder.
#ifdef _WIN32
const std::string kEscapedK0x = "K/000x";
#else
const std::string kEscapedK0x = "K\\000x";
#endif
// A text form in UTF-8 after a byte-order mark, as convert --to utf8 writes it.
const std::string kUtf8TextForm = Hex("EF BB BF") + kChineseTextFormUtf8;

// 500 properties ahead of the damage: more text than the writer holds back
// before it writes, so the partial text must come out in more than one piece.
std::string ManyLefts(int count) {
  std::string properties;
  for (int i = 0; i < count; ++i) properties += ShortString("Left") + Hex("03 64 00");
  return properties;
}
std::string Repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}
// `text` with each CR LF made LF, as --textconv writes it.
std::string LfOnly(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  return lf;
}

const std::string kLongForm =
    BinaryForm(ManyLefts(500) + ShortString("Caption") + Hex("06") + ShortString("Hello"));

// Bytes that no text editor made: zero bytes, FF 0A not followed by 00, and
// more than one block of them.
std::string Arbitrary(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 37 + i / 251) % 256);
  return bytes;
}

struct PrintCase {
  const char* name;
  std::string file;               // the bytes of "a.dfm"
  std::vector<std::string> args;  // after "print"
  int status;
  std::string out;
  std::string err;
};

class PrintFile : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintFile, WritesExactlyThisAndChangesNothing) {
  const PrintCase& c = GetParam();
  TempFolder folder;
  folder.Make({{"a.dfm", c.file}});
  CliRun run = RunCli(folder, PrintArgs(c.args));
  EXPECT_EQ(c.status, run.status);
  EXPECT_EQ(c.out, run.out);
  EXPECT_EQ(c.err, run.err);
  EXPECT_EQ((Snapshot{{"a.dfm", c.file}}), folder.Files());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintFile,
    ::testing::Values(
        PrintCase{"BinaryForm", kForm, {"a.dfm"}, 0, kFormText, ""},
        // Bytes after the form are never read.
        PrintCase{"TrailingBytes", kForm + "trailing", {"a.dfm"}, 0, kFormText, ""},
        PrintCase{"AfterDoubleDash", kForm, {"--", "a.dfm"}, 0, kFormText, ""},
        PrintCase{"CodePage936", kChineseForm, {"--codepage", "936", "a.dfm"}, 0,
                  kChineseText936, ""},
        PrintCase{"CodePage936Joined", kChineseForm, {"--codepage=936", "a.dfm"}, 0,
                  kChineseText936, ""},
        PrintCase{"CodePage936AfterFile", kChineseForm, {"a.dfm", "--codepage", "936"}, 0,
                  kChineseText936, ""},
        // A damaged stream: the text up to the damage, then one line with
        // the place of the damage, as convert gives it.
        PrintCase{"Truncated", kForm.substr(0, kForm.size() - 4), {"a.dfm"}, 1,
                  Crlf("object Form1: TForm1\n  Left = 100\n  Caption = "),
                  "quillgate-cli: a.dfm: Stream read error (at byte 49, in Form1, property Caption)\n"},
        PrintCase{"TruncatedAfterMuchText", kLongForm.substr(0, kLongForm.size() - 4), {"a.dfm"}, 1,
                  Crlf("object Form1: TForm1\n" + Repeated("  Left = 100\n", 500) + "  Caption = "),
                  "quillgate-cli: a.dfm: Stream read error (at byte 4041, in Form1, property Caption)\n"},
        PrintCase{"HeaderOnly", Hex("FF 0A 00"), {"a.dfm"}, 1, "",
                  "quillgate-cli: a.dfm: Stream read error (at byte 10, before the first object)\n"},
        PrintCase{"BadSignature", ResourceHeader("T") + "TPF1" + ShortString("TForm1"), {"a.dfm"}, 1,
                  "", "quillgate-cli: a.dfm: Invalid stream format (at byte 15, before the first object)\n"},
        // A zero byte in a name is part of the message too, escaped there;
        // the text keeps it as it is.
        PrintCase{"ZeroByteInName", BinaryForm(ShortString(std::string("K\0x", 3)) + Hex("15")), {"a.dfm"}, 1,
                  Crlf("object Form1: TForm1\n  K") + std::string(1, '\0') + "x = ",
                  "quillgate-cli: a.dfm: Error reading Form1." + kEscapedK0x +
                      ": 21 (at byte 32, in Form1, property " + kEscapedK0x + ")\n"},
        // --utf8: the same text in UTF-8; nothing is lost, so no warning.
        PrintCase{"Utf8", kChineseForm, {"--codepage", "1252", "--utf8", "a.dfm"}, 0,
                  kChineseTextUtf8, ""},
        PrintCase{"Utf8CodePage936", kChineseForm, {"--utf8", "--codepage=936", "a.dfm"}, 0,
                  kChineseTextUtf8, ""},
        // A text form file is decoded from the code page, also where a
        // double-byte character spans two blocks of the copy.
        PrintCase{"Utf8TextForm", kChineseTextForm936, {"--codepage", "936", "--utf8", "a.dfm"}, 0,
                  kChineseTextFormUtf8, ""},
        PrintCase{"Utf8LongTextForm", "xy" + Repeated(Hex("D6 D0"), 40000),
                  {"--codepage", "936", "--utf8", "a.dfm"}, 0, "xy" + Repeated(Hex("E4 B8 AD"), 40000),
                  ""},
        // Anything that does not start with FF 0A 00 is passed through.
        PrintCase{"TextForm", kTextForm, {"a.dfm"}, 0, kTextForm, ""},
        PrintCase{"Empty", "", {"a.dfm"}, 0, "", ""},
        PrintCase{"OneByte", Hex("FF"), {"a.dfm"}, 0, Hex("FF"), ""},
        PrintCase{"TwoBytes", Hex("FF 0A"), {"a.dfm"}, 0, Hex("FF 0A"), ""},
        PrintCase{"AlmostAHeader", Hex("FF 0A 01") + "TPF0", {"a.dfm"}, 0, Hex("FF 0A 01") + "TPF0",
                  ""},
        PrintCase{"Arbitrary", Arbitrary(200000), {"a.dfm"}, 0, Arbitrary(200000), ""},
        // For git: what there is, a marked line for the rest, exit status 0.
        // For git: what there is, a marked line for the rest, exit status 0,
        // lines ending in LF.
        PrintCase{"TextconvForm", kForm, {"--textconv", "a.dfm"}, 0,
                  "object Form1: TForm1\n  Left = 100\n  Caption = 'Hello'\nend\n", ""},
        PrintCase{"TextconvText", kTextForm, {"--textconv", "a.dfm"}, 0,
                  "object Form1: TForm1\n  Left = 100\nend\n", ""},
        // A CR that ends no line stays, the last byte too.
        PrintCase{"TextconvLoneCarriageReturns", "a\rb\r\r\nc\r", {"--textconv", "a.dfm"}, 0,
                  "a\rb\r\nc\r", ""},
        // CR LF pairs cut by the ends of blocks.
        PrintCase{"TextconvArbitrary", Repeated("x\r\n", 70000) + Arbitrary(200000),
                  {"--textconv", "a.dfm"}, 0,
                  LfOnly(Repeated("x\r\n", 70000) + Arbitrary(200000)), ""},
        PrintCase{"TextconvTruncated", kForm.substr(0, kForm.size() - 4), {"--textconv", "a.dfm"}, 0,
                  "object Form1: TForm1\n  Left = 100\n  Caption = \n*** quillgate-cli: the "
                  "form cannot be converted from here on: Stream read error ***\n",
                  ""},
        PrintCase{"TextconvHeaderOnly", Hex("FF 0A 00"), {"--textconv", "a.dfm"}, 0,
                  "*** quillgate-cli: the form cannot be converted from here on: Stream read "
                  "error ***\n",
                  ""},
        PrintCase{"TextconvLostCharacters", kChineseForm, {"--textconv", "a.dfm"}, 0,
                  "object Form1: TForm1\n  Hint = '?'\nend\n*** quillgate-cli: 1 character "
                  "cannot be written in code page 1252 and is written as \"?\" or a similar "
                  "character ***\n",
                  ""},
        PrintCase{"TextconvCodePage936", kChineseForm, {"--codepage", "936", "--textconv", "a.dfm"},
                  0, "object Form1: TForm1\n  Hint = '" + Hex("D6 D0") + "'\nend\n", ""},
        PrintCase{"TextconvUtf8", kChineseForm, {"--utf8", "--textconv", "a.dfm"}, 0,
                  "object Form1: TForm1\n  Hint = '" + Hex("E4 B8 AD") + "'\nend\n", ""}),
    [](const ::testing::TestParamInfo<PrintCase>& info) { return std::string(info.param.name); });

TEST(PrintLostCharacters, BecomeQuestionMarksWithOneWarningLine) {
  // Two strings that code page 1252 cannot hold: still one line.
  const std::string form = BinaryForm(ShortString("Hint") + Hex("12 01 00 00 00 2D 4E") +
                                      ShortString("Caption") + Hex("12 02 00 00 00 87 65 41 00"));
  const std::string text = Crlf("object Form1: TForm1\n  Hint = '?'\n  Caption = '?A'\nend\n");
  // No --codepage: the "C" locale gives 1252.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--codepage", "1252"}}) {
    TempFolder folder;
    folder.Make({{"a.dfm", form}});
    std::vector<std::string> args = options;
    args.push_back("a.dfm");
    CliRun run = RunCli(folder, PrintArgs(args));
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(text, run.out);
    EXPECT_EQ(0u, run.err.rfind("quillgate-cli: a.dfm: ", 0)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("1252")) << run.err;
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    EXPECT_EQ((Snapshot{{"a.dfm", form}}), folder.Files());
  }
}

TEST(PrintUnreadable, NamesTheFileAndPrintsNothing) {
  SKIP_ON_WINDOWS("the reasons are the system's words, Linux's here (files_win_test names Windows's)");
  struct Case {
    const char* path;
    std::string err;
  };
  const Case cases[] = {
      {"missing.dfm",
       "quillgate-cli: missing.dfm: Cannot open file missing.dfm: No such file or directory\n"},
      {"sub.dfm", "quillgate-cli: sub.dfm: Cannot open file sub.dfm: Is a directory\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Snapshot before{{"sub.dfm", "<folder>"}, {"sub.dfm/b.dfm", kForm}};
    folder.Make(before);
    CliRun run = RunCli(folder, {"print", c.path});
    EXPECT_EQ(1, run.status) << c.path;
    EXPECT_EQ("", run.out) << c.path;
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(before, folder.Files()) << c.path;
  }
}

// print's help, as "print --help" gives it.
std::string UsageText() {
  TempFolder folder;
  return RunCli(folder, {"print", "--help"}).out;
}

const std::string kTryPrintHelp = "Try 'quillgate-cli print --help' for more information.\n";

TEST(PrintUsage, BadUsageExitsTwoWithTwoLines) {
  const std::string usage = UsageText();
  ASSERT_NE(std::string::npos, usage.find("print [OPTION]... [--] FILE")) << usage;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.dfm", "b.dfm"},
      {"--", "a.dfm", "b.dfm"},
      {"--frobnicate", "a.dfm"},
      {"--codepage", "65001", "a.dfm"},
      {"--codepage=65001", "a.dfm"},
      {"--codepage=", "a.dfm"},
      {"a.dfm", "--codepage"},
  };
  for (const auto& args : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}});
    CliRun run = RunCli(folder, PrintArgs(args));
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    // One line that says what is wrong and one that points to the help.
    std::size_t line_end = run.err.find('\n');
    ASSERT_NE(std::string::npos, line_end) << run.err;
    EXPECT_EQ(0u, run.err.rfind("quillgate-cli: ", 0)) << run.err;
    EXPECT_EQ(kTryPrintHelp, run.err.substr(line_end + 1));
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}, {"b.dfm", kForm}}), folder.Files());
  }
}

TEST(PrintUsage, SaysWhatIsWrong) {
  const std::string unsupported = "' (use 874, 932, 936, 949, 950 or 1250 to 1258)";
  struct Case {
    std::vector<std::string> args;  // after "print"
    std::string message;
  };
  const Case cases[] = {
      {{}, "print needs a FILE"},
      {{"--codepage=936"}, "print needs a FILE"},
      {{"--utf8"}, "print needs a FILE"},
      {{"--"}, "print takes one FILE"},
      {{"a.dfm", "b.dfm"}, "print takes one FILE"},
      {{"a.dfm", "--", "b.dfm"}, "print takes one FILE"},
      {{"--", "a.dfm", "b.dfm"}, "print takes one FILE"},
      // A mistake before --help is reported; print reads no further.
      {{"a.dfm", "b.dfm", "--help"}, "print takes one FILE"},
      {{"--frobnicate", "a.dfm"}, "unknown option '--frobnicate'"},
      {{"--keep-backup", "a.dfm"}, "unknown option '--keep-backup'"},
      {{"--dry-run", "a.dfm"}, "unknown option '--dry-run'"},
      {{"a.dfm", "--codepage"}, "--codepage needs a value"},
      {{"--codepage", "65001", "a.dfm"}, "unsupported code page '65001" + unsupported},
      {{"--codepage=", "a.dfm"}, "unsupported code page '" + unsupported},
      {{"--codepage", "--", "a.dfm"}, "unsupported code page '--" + unsupported},
      {{"--codepage=936x", "a.dfm"}, "unsupported code page '936x" + unsupported},
      {{"--ansi", "--utf8", "a.dfm"}, "--ansi and --utf8 ask for opposite things; give one of them"},
      {{"--ansi", "--to", "utf8", "a.dfm"},
       "--ansi writes the ANSI text in the code page; it does not go with --to"},
      // print takes one FILE, never a list of them.
      {{"--files-from", "list", "a.dfm"}, "unknown option '--files-from'"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}});
    CliRun run = RunCli(folder, PrintArgs(c.args));
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("quillgate-cli: " + c.message + "\n" + kTryPrintHelp, run.err);
  }
}

// Anything after "--" is a file name, "./-" too.
TEST(PrintArguments, DashAndWhatFollowsDoubleDashAreFiles) {
  const std::vector<std::vector<std::string>> cases = {
      {"./-"}, {"--", "./-"}, {"--", "-h"}, {"--", "--help"}, {"--", "--"}, {"--codepage", "1252", "--", "-h"},
  };
  for (const auto& args : cases) {
    TempFolder folder;
    const Snapshot before{{"-", kForm}, {"-h", kForm}, {"--help", kForm}, {"--", kForm}};
    folder.Make(before);
    CliRun run = RunCli(folder, PrintArgs(args));
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(kFormText, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(before, folder.Files());
  }
}

// Standard input handed to the program: POSIX only.
#ifndef _WIN32
// "-" is standard input, a pipe included, which cannot seek; "./-" is the
// file; git's textconv name "-" is the file too.
TEST(PrintArguments, DashIsStandardInput) {
  struct Case {
    std::vector<std::string> args;  // after "print"
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-"}, 0, kFormText, ""},
      {{"--", "-"}, 0, kFormText, ""},
      {{"--codepage", "936", "-"}, 0, kFormText, ""},
      {{"--textconv", "-"}, 0, LfOnly(kTextForm), ""},
      {{"./-"}, 0, kTextForm, ""},
  };
  for (const bool pipe_in : {false, true}) {
    for (const Case& c : cases) {
      TempFolder folder;
      folder.Make({{"-", kTextForm}, {"in", kForm}});
      const int saved = dup(0);
      int in = -1;
      int ends[2] = {-1, -1};
      if (pipe_in) {
        ASSERT_EQ(0, pipe(ends));
        ASSERT_EQ(static_cast<ssize_t>(kForm.size()), write(ends[1], kForm.data(), kForm.size()));
        close(ends[1]);
        in = ends[0];
      } else {
        in = open(folder.Path("in").c_str(), O_RDONLY);
      }
      ASSERT_LE(0, in);
      dup2(in, 0);
      close(in);
      CliRun run = RunCli(folder, PrintArgs(c.args));
      dup2(saved, 0);
      close(saved);
      SCOPED_TRACE(::testing::PrintToString(c.args) + (pipe_in ? " from a pipe" : " from a file"));
      EXPECT_EQ(c.status, run.status);
      EXPECT_EQ(c.out, run.out);
      EXPECT_EQ(c.err, run.err);
    }
  }
  // What cannot be converted is named as standard input.
  TempFolder folder;
  folder.Make({{"in", kForm.substr(0, kForm.size() - 4)}});
  const int saved = dup(0);
  const int in = open(folder.Path("in").c_str(), O_RDONLY);
  dup2(in, 0);
  close(in);
  CliRun run = RunCli(folder, {"print", "-"});
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: standard input: Stream read error (at byte 49, in Form1, property Caption)\n", run.err);
}
#endif

TEST(PrintUsage, HelpGoesToStandardOutput) {
  TempFolder help_folder;
  EXPECT_EQ(RunCli(help_folder, {"--help"}).out, RunCli(help_folder, {"-h"}).out);
  EXPECT_EQ(RunCli(help_folder, {"--help"}).out, RunCli(help_folder, {"help"}).out);
  const std::string usage = UsageText();
  const std::vector<std::vector<std::string>> cases = {
      {"print", "--help"}, {"print", "-h"}, {"print", "a.dfm", "--help"},
      // print answers --help at once: what follows is not read.
      {"print", "--help", "--frobnicate"}, {"print", "-h", "a.dfm", "b.dfm"},
      {"print", "--help", "--codepage", "65001"},
  };
  for (const auto& args : cases) {
    TempFolder folder;
    folder.Make({{"a.dfm", kForm}});
    CliRun run = RunCli(folder, args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(usage, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
  }
}

// git appends the file's name to the driver's command, whatever it looks
// like.
TEST(PrintTextconv, TheLastArgumentIsTheFile) {
  for (const char* name : {"-dash.dfm", "-h", "--help", "--version", "--", "--textconv"}) {
    TempFolder folder;
    folder.Make({{name, kForm}});
    CliRun run = RunCli(folder, {"print", "--textconv", name});
    SCOPED_TRACE(name);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(LfOnly(kFormText), run.out);
    EXPECT_EQ("", run.err);
  }
}

// A closed pipe and /dev/full: POSIX only.
#ifndef _WIN32
// A reader that stops early ends print as it ends cat: by SIGPIPE, without
// a word. A write that fails otherwise is an error.
TEST(PrintOutput, ClosedPipeAndFullDevice) {
  TempFolder folder;
  folder.Make({{"big.dfm", kLongForm}, {"big.txt", Arbitrary(1 << 20)}});
  for (const char* file : {"big.dfm", "big.txt"}) {
    SCOPED_TRACE(file);
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    close(pipe_fds[0]);
    CliRun closed = RunCliWithOutput(folder, {"print", file}, pipe_fds[1]);
    close(pipe_fds[1]);
    EXPECT_EQ(SIGPIPE, closed.signal);
    EXPECT_EQ("", closed.err);

    int full = open("/dev/full", O_WRONLY);
    ASSERT_LE(0, full);
    CliRun run = RunCliWithOutput(folder, {"print", file}, full);
    close(full);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("quillgate-cli: cannot write to standard output: No space left on device\n", run.err);
  }
}


// print's standard output on a terminal, in the locale `locale`: what the
// terminal was given. POSIX only.
std::string PrintToTerminal(const TempFolder& folder, const std::vector<std::string>& args,
                            const std::string& locale) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // the bytes as written: no CR added before each LF
  tcsetattr(slave, TCSANOW, &raw);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    dup2(slave, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(QUILLGATE_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::string setting = "LC_ALL=" + locale;
    char* env[] = {setting.data(), nullptr};
    execve(QUILLGATE_CLI_PATH, argv.data(), env);
    _exit(127);
  }
  close(slave);
  std::string shown;
  char buffer[512];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return shown;
}

// A terminal whose locale reads UTF-8 is given UTF-8, as a Windows console
// is given characters; any other terminal, and --ansi, the code page's
// bytes. (A file or a pipe gets the code page's bytes: every case of
// PrintFile.)
TEST(Print, ToATerminalInItsCharacterSet) {
  struct Case {
    std::string locale;
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", {"print", "a.dfm"}, kChineseTextUtf8},
      {"zh_CN.utf8", {"print", "a.dfm"}, kChineseTextUtf8},
      {"C.UTF-8", {"print", "--codepage", "936", "a.dfm"}, kChineseTextUtf8},
      {"zh_CN.UTF-8", {"print", "--ansi", "a.dfm"}, kChineseText936},
      {"zh_CN.GB2312", {"print", "a.dfm"}, kChineseText936},
      {"zh_CN.GB2312", {"print", "--utf8", "a.dfm"}, kChineseTextUtf8},
      // A text form in UTF-8 already goes as it is.
      {"zh_CN.UTF-8", {"print", "u.dfm"}, kUtf8TextForm},
      {"zh_CN.GB2312", {"print", "--utf8", "u.dfm"}, kUtf8TextForm},
      // --to asks for a notation, written as it is.
      {"zh_CN.UTF-8", {"print", "--to", "ansi", "a.dfm"}, kChineseText936},
  };
  TempFolder folder;
  folder.Make({{"a.dfm", kChineseForm}, {"u.dfm", kUtf8TextForm}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + ::testing::PrintToString(c.args));
    EXPECT_EQ(c.shown, PrintToTerminal(folder, c.args, c.locale));
  }
}
#endif
TEST(PrintUsage, Version) {
  TempFolder folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"print", "--version"}, {"print", "a.dfm", "--version"}}) {
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::string("quillgate-cli ") + QUILLGATE_VERSION + "\n", run.out);
    EXPECT_EQ("", run.err);
  }
}

#ifndef _WIN32
// Special files get the answer that convert and check give: a device (a
// link to /dev/zero here) is not a regular file, and is never read; a
// named pipe is read as cat reads it, its open waiting for its writer, so
// that "print pipe & producer > pipe" loses nothing.
TEST(PrintSpecialFiles, ADeviceIsRefusedAndAPipeWaitsForItsWriter) {
  TempFolder folder;
  std::filesystem::create_symlink("/dev/zero", folder.Path("zero.dfm"));
  CliRun run = RunCli(folder, {"print", "zero.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ("quillgate-cli: zero.dfm: Cannot open file zero.dfm: not a regular file\n", run.err);

  const std::string pipe_path = folder.Path("pipe.dfm");
  ASSERT_EQ(0, mkfifo(pipe_path.c_str(), 0600));
  const std::string out_path = folder.path() + ".out";
  const pid_t child = testing::StartCli(folder, {"print", "pipe.dfm"}, out_path);
  // The writer comes after print has started, and maybe after its open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int writer = open(pipe_path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string form = BinaryForm(ShortString("Left") + Hex("03 64 00"));
  ASSERT_EQ(static_cast<ssize_t>(form.size()), write(writer, form.data(), form.size()));
  close(writer);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Crlf("object Form1: TForm1\n  Left = 100\nend\n"), TempFolder::Read(out_path));
  std::filesystem::remove(out_path);
}
#endif

}  // namespace
}  // namespace quillgate
