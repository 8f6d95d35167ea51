// quillgate-cli extract, and print PROGRAM:RESOURCE, run as a separate
// process on programs made in a temporary folder: byte by byte
// (testing/program_builder.h), and on Linux also by mingw-w64's resource
// compiler, assembler and linker, as real programs are made. Each run's
// files, lines, counts and exit status; the program is never changed.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/form_conversion.h"
#include "conversion/text_form_writer.h"
#include "core/test_support.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "testing/form_builder.h"
#include "testing/form_generator.h"
#include "testing/program_builder.h"

namespace quillgate {
namespace {

using testing::Bitness;
using testing::BuildProgram;
using testing::BuildResourceFile;
using testing::CliRun;
using testing::FormStream;
using testing::Hex;
using testing::ProgramLayout;
using testing::Property;
using testing::RunCli;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;
using testing::TestResource;

// kDamaged below is cut from this stream by a fixed three bytes, so a change to Left's value or to
// the stream's tail must keep that cut inside the value.
const std::string kForm1 = FormStream("TForm1", "Form1", Property("Left", Hex("03 64 00")));
const std::string kMain =
    FormStream("TMainForm", "MainForm", Property("Caption", Hex("06") + ShortString("Hello")));
// A root with no properties at all, the smallest whole form used here.
const std::string kAbout = FormStream("TAboutBox", "About", "");
// Hint = U+4E2D, which code page 1252 lacks.
const std::string kChinese = FormStream("TZhForm", "ZhForm", Property("Hint", Hex("12 01 00 00 00 2D 4E")));
// The stream ends in the middle of Left's value.
const std::string kDamaged = kForm1.substr(0, kForm1.size() - 3);

// The text of a form stream, as extract should write it.
std::string Text(const std::string& stream, int code_page = 1252,
                 TextEncoding encoding = TextEncoding::kAnsi) {
  // ConvertFormStream is handed no code page, so it has to be set before the conversion. Setting
  // it on each call keeps one expectation from inheriting the code page of the one before. It
  // touches only the test's own process: the program under test learns its code page from
  // --codepage.
  SetCodePage(code_page);
  MemoryViewStream input(stream);
  MemoryStream output;
  ConvertFormStream(input, output, nullptr, encoding);
  return output.Bytes();
}

// Gives a braced list of literals a definite type before it reaches RunCli.
std::vector<std::string> Args(std::initializer_list<std::string> args) { return {args}; }

TEST(Extract, WritesEachFormBesideTheProgram) {
  TempFolder folder;
  // DVCLAL carries data that is not a form stream: it must be passed over silently, neither
  // written nor counted as failed. TMAINFORM has language 1049, yet its output line shows no
  // language, since its name occurs only once.
  const std::string program = BuildProgram(
      {{"TFORM1", kForm1}, {"DVCLAL", Hex("A2 8C DF 98")}, {"TMAINFORM", kMain, 1049}});
  folder.Make({{"Project1.exe", program}});
  const CliRun run = RunCli(folder, Args({"extract", "Project1.exe"}));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  // Files are named after the root object inside the stream, not after the resource: TFORM1 holds
  // Form1, so the file is Form1.dfm.
  EXPECT_EQ("extracted Project1.exe:TFORM1 to Project1.exe.forms/Form1.dfm\n"
            "extracted Project1.exe:TMAINFORM to Project1.exe.forms/MainForm.dfm\n"
            "1 program, 2 forms written, 0 forms failed\n",
            run.out);
  // The whole folder is compared, so a stray extra file or a changed program fails the test just
  // as a wrong form does.
  EXPECT_EQ((Snapshot{{"Project1.exe", program},
                      {"Project1.exe.forms", "<folder>"},
                      {"Project1.exe.forms/Form1.dfm", Text(kForm1)},
                      {"Project1.exe.forms/MainForm.dfm", Text(kMain)}}),
            folder.Files());
}

TEST(Extract, WritesEveryContainerIntoOneFolderInEachTarget) {
  // U+4E2D exists in code page 936 and in UTF-8, so each target below can write kChinese without
  // loss. That is why status 0 and an empty error stream are expected throughout.
  const std::vector<TestResource> resources = {{"TMAINFORM", kMain}, {"TZHFORM", kChinese}};
  TempFolder folder;
  const std::string exe32 = BuildProgram({{"TFORM1", kForm1}}, {Bitness::k32});
  const std::string dll64 = BuildProgram(resources, {Bitness::k64, true});
  const std::string res = BuildResourceFile({{"TABOUTBOX", kAbout}});
  folder.Make({{"a.exe", exe32}, {"b.dll", dll64}, {"c.res", res}});
  // The third target asks for the same result as the first, but spells its options with "=", so
  // both spellings are covered.
  const struct {
    std::vector<std::string> options;
    int code_page;
    TextEncoding encoding;
  } targets[] = {{{"--codepage", "936"}, 936, TextEncoding::kAnsi},
                 {{"--to", "utf8"}, 1252, TextEncoding::kUtf8Form},
                 {{"--to=ansi", "--codepage=936"}, 936, TextEncoding::kAnsi}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.options.front());
    // Neither out nor out/forms exists yet: extract has to create both levels.
    std::vector<std::string> args = {"extract", "-o", "out/forms"};
    args.insert(args.end(), target.options.begin(), target.options.end());
    args.insert(args.end(), {"a.exe", "b.dll", "c.res"});
    const CliRun run = RunCli(folder, args);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    // Lines follow the order of the programs on the command line, and one summary covers the three
    // of them.
    EXPECT_EQ("extracted a.exe:TFORM1 to out/forms/Form1.dfm\n"
              "extracted b.dll:TMAINFORM to out/forms/MainForm.dfm\n"
              "extracted b.dll:TZHFORM to out/forms/ZhForm.dfm\n"
              "extracted c.res:TABOUTBOX to out/forms/About.dfm\n"
              "3 programs, 4 forms written, 0 forms failed\n",
              run.out);
    EXPECT_EQ((Snapshot{{"a.exe", exe32},
                        {"b.dll", dll64},
                        {"c.res", res},
                        {"out", "<folder>"},
                        {"out/forms", "<folder>"},
                        {"out/forms/Form1.dfm", Text(kForm1, target.code_page, target.encoding)},
                        {"out/forms/MainForm.dfm", Text(kMain, target.code_page, target.encoding)},
                        {"out/forms/ZhForm.dfm", Text(kChinese, target.code_page, target.encoding)},
                        {"out/forms/About.dfm", Text(kAbout, target.code_page, target.encoding)}}),
              folder.Files());
    // Extract refuses to replace files, so the next target would fail on this one's output if it
    // stayed.
    std::filesystem::remove_all(folder.Path("out"));
  }
}

TEST(Extract, NeverReplacesAFileNorWritesTwoFormsUnderOneName) {
  TempFolder folder;
  // BuildProgram fills this with the byte offsets of what it placed. data[2] is the start of the
  // third resource, TBAD, and gives the position expected in its error.
  ProgramLayout layout;
  const std::string program = BuildProgram({{"TFORM1", kForm1},
                                            {"TFORM1", kForm1, 1049},
                                            {"TBAD", kDamaged},
                                            {"TMAINFORM", kMain},
                                            {"TABOUTBOX", kAbout}},
                                           {}, &layout);
  // MainForm.dfm is put there beforehand with contents that no form would give, so overwriting it
  // would show.
  folder.Make({{"p.exe", program}, {"p.exe.forms/MainForm.dfm", "mine"}});
  const CliRun run = RunCli(folder, Args({"extract", "p.exe"}));
  EXPECT_EQ(1, run.status);
  // The two TFORM1 entries share both root name and resource name, so neither name can tell their
  // files apart. Both are refused, rather than letting the first win. The read error's position
  // counts from the start of p.exe, not of the stream: the resource's offset plus the length of
  // the cut stream is the first byte that is missing.
  EXPECT_EQ("quillgate-cli: p.exe:TFORM1:1033: not extracted: its file name would also be that of "
            "p.exe:TFORM1:1049; print each with quillgate-cli print PROGRAM:RESOURCE\n"
            "quillgate-cli: p.exe:TFORM1:1049: not extracted: its file name would also be that of "
            "p.exe:TFORM1:1033; print each with quillgate-cli print PROGRAM:RESOURCE\n"
            "quillgate-cli: p.exe:TBAD: not extracted: Stream read error (at byte " +
                std::to_string(layout.data[2] + kDamaged.size()) + ", in Form1, property Left)\n"
            "quillgate-cli: p.exe:TMAINFORM: not extracted: p.exe.forms/MainForm.dfm is already there\n",
            run.err);
  // One good form is still written although four others fail. Failures affect the exit status, not
  // the remaining forms.
  EXPECT_EQ("extracted p.exe:TABOUTBOX to p.exe.forms/About.dfm\n"
            "1 program, 1 form written, 4 forms failed\n",
            run.out);
  EXPECT_EQ((Snapshot{{"p.exe", program},
                      {"p.exe.forms", "<folder>"},
                      {"p.exe.forms/MainForm.dfm", "mine"},
                      {"p.exe.forms/About.dfm", Text(kAbout)}}),
            folder.Files());

  // Again: every form's name is taken now, and one that is a folder too.
  const CliRun again = RunCli(folder, Args({"extract", "-o", "p.exe.forms", "p.exe"}));
  // This time About.dfm exists from the first run, so the fifth form fails as well and the output
  // holds nothing but the summary.
  EXPECT_EQ(1, again.status);
  EXPECT_NE(std::string::npos,
            again.err.find("p.exe:TABOUTBOX: not extracted: p.exe.forms/About.dfm is already there\n"))
      << again.err;
  EXPECT_EQ("1 program, 0 forms written, 5 forms failed\n", again.out);
  EXPECT_EQ(Text(kAbout), TempFolder::Read(folder.Path("p.exe.forms/About.dfm")));
}

// Programs that share a folder and a form's name: the first on the
// command line takes the file, however the cores take their forms; the
// name is compared in any letter case, as Windows compares names.
TEST(Extract, TheFirstProgramTakesAFileThatTwoWouldShare) {
  TempFolder folder;
  const std::string first = BuildProgram({{"TFORM1", kForm1}, {"TABOUTBOX", kAbout}});
  // Differs from Form1 in letter case only. On a case-sensitive file system both files could
  // exist, so the refusal has to come from extract's own comparison, not from the disk.
  const std::string lower = FormStream("TForm1", "form1", "");
  const std::string second = BuildResourceFile({{"TMAINFORM", kMain}, {"TFORMX", lower}});
  folder.Make({{"a.exe", first}, {"b.res", second}});
  // A wrong winner might appear only under some thread timings, so the run is repeated to give
  // such an order several chances to show.
  for (int round = 0; round < 5; ++round) {
    const CliRun run = RunCli(folder, Args({"extract", "-o", "out", "a.exe", "b.res"}));
    EXPECT_EQ(1, run.status);
    // The loser is not written under its resource name TFORMX instead. The message names the file
    // it wanted and the form that took it.
    EXPECT_EQ("quillgate-cli: b.res:TFORMX: not extracted: out/form1.dfm is written for a.exe:TFORM1\n",
              run.err);
    EXPECT_EQ("extracted a.exe:TFORM1 to out/Form1.dfm\n"
              "extracted a.exe:TABOUTBOX to out/About.dfm\n"
              "extracted b.res:TMAINFORM to out/MainForm.dfm\n"
              "2 programs, 3 forms written, 1 form failed\n",
              run.out);
    EXPECT_EQ(Text(kForm1), TempFolder::Read(folder.Path("out/Form1.dfm")));
    // Without this, the next round would fail on files that are already there instead of on the
    // clash under test.
    std::filesystem::remove_all(folder.Path("out"));
  }
}

TEST(Extract, HostileProgramsAreNamedAndNothingIsWritten) {
  const std::vector<TestResource> forms = {{"TFORM1", kForm1}, {"TFORM2", kMain}};
  ProgramLayout layout;
  const std::string good = BuildProgram(forms, {}, &layout);
  // Takes the program by value, so each case damages its own copy and good stays intact for the
  // next.
  auto patched = [](std::string s, std::size_t at, std::uint32_t value) {
    testing::Put32(s, at, value);
    return s;
  };
  // Patches hit fields of the PE resource directory. A directory header is 16 bytes and an entry's
  // second 4 bytes are its offset, whose high bit marks a subdirectory: 0x80000000 therefore
  // points back to offset 0, the root. Header bytes 12 to 15 are two 16-bit counts, so all ones
  // give 65535 + 65535 = 131070 entries. Four bytes into a data entry lies its size, where all
  // ones read as 4294967295.
  const struct {
    const char* what;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"no resources", BuildProgram({}), "no resources"},
      {"compressed", BuildProgram(forms, {Bitness::k32, false, true, true}),
       "compressed: its resources cannot be read"},
      {"truncated", good.substr(0, good.size() - 0x100),
       "truncated: its sections end at byte " + std::to_string(good.size()) + ", past its end at byte " +
           std::to_string(good.size() - 0x100)},
      {"a looping directory", patched(good, layout.rcdata_directory + 16 + 4, 0x80000000u),
       "its resource directory loops: the directory at byte " + std::to_string(layout.root_directory) +
           " is reached twice"},
      {"an absurd count", patched(good, layout.root_directory + 12, 0xFFFFFFFFu),
       "the resource directory at byte " + std::to_string(layout.root_directory) +
           " holds 131070 entries, past the end of its section at byte " +
           std::to_string(layout.resource_section_end)},
      {"a size past the end", patched(good, layout.data_entries[1] + 4, 0xFFFFFFFFu),
       "the 4294967295 bytes of resource TFORM2 (language 1033) at RVA 0x"},
      {"zero-length forms", BuildProgram({{"TFORM1", ""}, {"TFORM2", ""}}), "no forms"},
      {"a resource file cut short", BuildResourceFile(forms).substr(0, 40), "truncated: the "},
      {"no program", "MZ? not really", "truncated: its headers end at byte 64, past its end at byte 14"},
      {"text", "object Form1: TForm1\r\nend\r\n", "not a Windows program or resource file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make({{"p.exe", c.bytes}});
    // An empty string stands for a plain extract and is not passed on as an argument. Both modes
    // must reject the program with the same line.
    for (const char* list : {"", "--list"}) {
      std::vector<std::string> args = {"extract"};
      if (*list) args.push_back(list);
      args.push_back("p.exe");
      const CliRun run = RunCli(folder, args);
      EXPECT_EQ(1, run.status);
      // Only the start is compared, because some expected lines stop before details such as an
      // RVA.
      EXPECT_EQ(0u, run.err.find("quillgate-cli: p.exe: " + c.line)) << run.err;
      // The first newline must be the last character, so the complaint is exactly one line. With
      // empty output both sides would be npos and agree; the check above has failed by then.
      EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
      // Listing prints no summary. A plain run counts the program as giving no form, not as a
      // failed form.
      EXPECT_EQ(*list ? "" : "1 program, 0 forms written, 0 forms failed, 1 program gave no form\n", run.out);
      // Not even an empty p.exe.forms folder may be left behind.
      EXPECT_EQ((Snapshot{{"p.exe", c.bytes}}), folder.Files());
    }
  }
}

TEST(Extract, ABareSignatureIsAFormThatFails) {
  TempFolder folder;
  ProgramLayout layout;
  // Four bytes of signature are enough to count as a form, unlike the zero-length resources above,
  // which give "no forms". Reading fails right after them, at data[0] + 4, before any root name is
  // known, so the message names no form.
  const std::string program = BuildProgram({{"TFORM1", "TPF0"}}, {}, &layout);
  folder.Make({{"p.exe", program}});
  const CliRun run = RunCli(folder, Args({"extract", "p.exe"}));
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: p.exe:TFORM1: not extracted: Stream read error (at byte " +
                std::to_string(layout.data[0] + 4) + ")\n",
            run.err);
  EXPECT_EQ("1 program, 0 forms written, 1 form failed\n", run.out);
  EXPECT_EQ((Snapshot{{"p.exe", program}}), folder.Files());
}

TEST(Extract, ListsEachFormWithoutWriting) {
  TempFolder folder;
  // The numbered resource #7 is given before TABOUTBOX but listed after it: a PE resource
  // directory keeps named entries ahead of numbered ones.
  const std::string program = BuildProgram(
      {{"TFORM1", kForm1}, {"TFORM1", kForm1, 1049}, {"#7", kMain}, {"TABOUTBOX", kAbout}}, {Bitness::k64});
  folder.Make({{"p.exe", program}});
  const CliRun run = RunCli(folder, Args({"extract", "--list", "p.exe"}));
  // Listing succeeds even though the two TFORM1 entries could not be extracted.
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  // The tab-separated fields are resource, language, stream size, root name with class, and file
  // name. Here the last is "-", since both languages of TFORM1 would claim the same file.
  const std::string form1 = std::string("\t").append(std::to_string(kForm1.size())) + "\tForm1: TForm1\t-\n";
  EXPECT_EQ("p.exe:TFORM1:1033\t1033" + form1 + "p.exe:TFORM1:1049\t1049" + form1 +
                "p.exe:TABOUTBOX\t1033\t" + std::to_string(kAbout.size()) + "\tAbout: TAboutBox\tAbout.dfm\n" +
                "p.exe:#7\t1033\t" + std::to_string(kMain.size()) + "\tMainForm: TMainForm\tMainForm.dfm\n",
            run.out);
  EXPECT_EQ((Snapshot{{"p.exe", program}}), folder.Files());
}

TEST(Extract, LostCharactersAreNamedAndFailTheRun) {
  TempFolder folder;
  const std::string program = BuildProgram({{"TZHFORM", kChinese}});
  folder.Make({{"p.exe", program}});
  const CliRun run = RunCli(folder, Args({"extract", "--codepage", "1252", "p.exe"}));
  // The form is written and counted as written, with 0 failed, yet the run reports failure so that
  // a script notices the loss.
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: p.exe:TZHFORM: extracted to p.exe.forms/ZhForm.dfm, but 1 character cannot be "
            "written in code page 1252 and is written as \"?\" or a similar character; extract it again "
            "with --to utf8, or with --codepage N\n",
            run.err);
  EXPECT_EQ("extracted p.exe:TZHFORM to p.exe.forms/ZhForm.dfm\n"
            "1 program, 1 form written, 0 forms failed, 1 form with lost characters\n",
            run.out);
  // The file is kept with the same substitute character that the converter itself gives for code
  // page 1252.
  EXPECT_EQ(Text(kChinese, 1252), TempFolder::Read(folder.Path("p.exe.forms/ZhForm.dfm")));
}

TEST(Extract, BadUsage) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"extract"}, "no PROGRAM given"},
      {{"extract", "--to", "binary", "p.exe"}, "extract writes text forms: use --to ansi or --to utf8"},
      {{"extract", "--list", "-o", "x", "p.exe"}, "--list writes nothing; it does not go with -o"},
      {{"extract", "p.exe", "-o"}, "-o needs a FOLDER"},
      {{"extract", "--output=", "p.exe"}, "--output needs a FOLDER"},
      {{"extract", "--keep-backup", "p.exe"}, "unknown option '--keep-backup'"},
      {{"extract", "--codepage", "65001", "p.exe"}, "unsupported code page '65001' (use "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempFolder folder;
    // A valid program is present, so a rejection can come only from the arguments, not from a
    // missing or bad file.
    folder.Make({{"p.exe", BuildProgram({{"TFORM1", kForm1}})}});
    const CliRun run = RunCli(folder, c.args);
    // Status 2 marks wrong usage, as against 1 for a run in which something failed.
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(0u, run.err.find("quillgate-cli: " + c.line)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Try 'quillgate-cli extract --help'")) << run.err;
    EXPECT_EQ("", run.out);
  }
}

TEST(PrintProgramForm, ShowsOneFormOfAProgram) {
  TempFolder folder;
  // The two TFORM1 languages hold different streams, so printing the wrong one would be noticed.
  const std::string program =
      BuildProgram({{"TFORM1", kForm1}, {"TFORM1", kMain, 1049}, {"TABOUTBOX", kAbout}}, {Bitness::k64});
  const std::string res = BuildResourceFile({{"TZHFORM", kChinese}});
  folder.Make({{"p.exe", program}, {"r.res", res}});
  // Resource names match in any letter case. A name present in several languages is refused until
  // one is chosen, as 1049 is here. Binary output is the stream with a form file's resource header
  // put before it, not the bare resource bytes.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"print", "p.exe:taboutbox"}, 0, Text(kAbout), ""},
      {{"print", "p.exe:TFORM1:1049"}, 0, Text(kMain), ""},
      {{"print", "--to", "utf8", "p.exe:TFORM1:1033"}, 0, Text(kForm1, 1252, TextEncoding::kUtf8Form), ""},
      {{"print", "--codepage", "936", "r.res:TZHFORM"}, 0, Text(kChinese, 936), ""},
      {{"print", "--to", "binary", "r.res:TZHFORM"}, 0, BinaryFormHeader(kChinese) + kChinese, ""},
      {{"print", "p.exe:TFORM1"}, 1, "",
       "quillgate-cli: p.exe:TFORM1: TFORM1 is there in several languages (1033, 1049): name one as "
       "TFORM1:LANGUAGE\n"},
      {{"print", "p.exe:TFORM9"}, 1, "", "quillgate-cli: p.exe:TFORM9: it holds no form named TFORM9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
  }
  EXPECT_EQ((Snapshot{{"p.exe", program}, {"r.res", res}}), folder.Files());
}

#ifndef _WIN32
// Ctrl-C ends a run between two forms: every file written is whole, the
// programs after it get nothing, and the process ends by the signal.
TEST(Extract, InterruptStopsBetweenForms) {
  TempFolder folder;
  const std::string program = BuildProgram({{"TFORM1", kForm1}, {"TMAINFORM", kMain}});
  // Programs alternate with missing ones whose long names make long
  // complaints: a small pipe that is not read stalls the run after a few.
  const std::string padding(240, 'n');
  // Sixty complaints of more than 240 bytes each exceed 14,400 bytes, well over the 4096 asked for
  // the pipe, so the run cannot finish while nobody reads. Fewer pairs or shorter names could let
  // it end before the signal.
  constexpr int kPairs = 60;
  std::vector<std::string> args{"extract"};
  for (int i = 0; i < kPairs; ++i) {
    const std::string name = "p" + std::to_string(i) + ".exe";
    folder.Make({{name, program}});
    args.push_back(name);
    // The longest of these names is 240 + 2 + 4 = 246 characters, under Linux's usual limit of
    // 255, so the file is simply missing rather than its name being too long.
    args.push_back(padding + std::to_string(i) + ".exe");
  }
  int err_pipe[2];
  ASSERT_EQ(0, pipe(err_pipe));
  // Shrinks the pipe before the child starts; the default size on Linux could hold the complaints
  // without stalling it.
  fcntl(err_pipe[0], F_SETPIPE_SZ, 4096);
  // Standard output goes to a file, so only the error pipe can block the child. The file lies
  // beside the folder, not in it, which keeps it out of folder.Files() but means it must be
  // removed by hand.
  const std::string out_path = folder.path() + ".out";
  const pid_t child = testing::StartCli(folder, args, out_path, err_pipe[1]);
  // The parent must drop its copy of the write end, or the reads below would never see end of file
  // once the child is gone.
  close(err_pipe[1]);
  std::string err;
  char buffer[512];
  ssize_t n;
  // Waits for one whole complaint, which shows that the run is under way, and then stops reading
  // so that the pipe fills up.
  while (err.find('\n') == std::string::npos && (n = read(err_pipe[0], buffer, sizeof buffer)) > 0) {
    err.append(buffer, n);
  }
  // The signal is sent first and the pipe emptied afterwards: a child blocked in a write needs the
  // room to get on, report the interruption and end.
  kill(child, SIGINT);
  while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) err.append(buffer, n);
  close(err_pipe[0]);
  int status = 0;
  // Output is read only after this wait, when the child can write no more. The raw status also
  // tells death by a signal from an ordinary exit.
  waitpid(child, &status, 0);
  const std::string out = TempFolder::Read(out_path);
  std::filesystem::remove(out_path);

  // An ordinary exit with a nonzero code would not do: a calling shell recognises Ctrl-C by the
  // signal itself.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_NE(std::string::npos, err.find("quillgate-cli: interrupted; the "))
      << err;
  EXPECT_NE(std::string::npos, err.find(" not yet reached are not written\n")) << err;
  EXPECT_NE(std::string::npos, out.find(" forms written, 0 forms failed, ")) << out;
  // Every file there is whole; the run stopped before the last form.
  int written = 0;
  for (const auto& [name, bytes] : folder.Files()) {
    if (name.ends_with("/Form1.dfm")) {
      EXPECT_EQ(Text(kForm1), bytes) << name;
    } else if (name.ends_with("/MainForm.dfm")) {
      EXPECT_EQ(Text(kMain), bytes) << name;
    } else {
      // What is neither form file must be a folder or an unchanged program, so a partial or
      // temporary file left by the interruption fails here.
      EXPECT_TRUE(bytes == "<folder>" || bytes == program) << name;
      continue;
    }
    ++written;
  }
  // Each of the 60 programs holds two forms, so a complete run would write 120. The count must lie
  // strictly between 0 and that, which shows the run was stopped midway.
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 2 * kPairs);
}

// Runs `command` in `folder` through the shell; false when it fails.
bool Shell(const TempFolder& folder, const std::string& command) {
  // The result is 0 only if the cd and each command joined by && succeeded; a shell that cannot be
  // started also counts as failure.
  return std::system(("cd '" + folder.path() + "' && " + command + " > tool.log 2>&1").c_str()) == 0;
}

// The stream of a generated binary form file: what follows its resource
// header.
std::string GeneratedStream(FormCorpus corpus, std::size_t size, std::uint64_t seed) {
  // The stream begins at its TPF0 signature. If that were missing, find would give npos and substr
  // would throw, rather than pass on a wrong stream.
  const std::string file = GenerateBinaryForm(corpus, size, seed);
  return file.substr(file.find("TPF0"));
}
#endif

TEST(ExtractBuiltPrograms, FindsEveryFormThatTheToolchainLinkedIn) {
  SKIP_ON_WINDOWS("mingw-w64's tools are Linux programs");
#ifndef _WIN32
  TempFolder folder;
  // Forms of the three generated kinds, and a resource that is no form.
  std::vector<std::string> forms;
  const FormCorpus corpora[] = {FormCorpus::kTypical, FormCorpus::kStringHeavy, FormCorpus::kFloatHeavy};
  // The kinds take turns, three forms of each, with sizes from 2000 up to 2000 + 15000 * 8 =
  // 122000 and a different seed for each form.
  for (int i = 0; i < 9; ++i) forms.push_back(GeneratedStream(corpora[i % 3], 2000 + 15000 * i, 1 + i));
  std::string rc;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string name = "TGENFORM" + std::to_string(i);
    folder.Make({{name + ".bin", forms[i]}});
    rc += name + " RCDATA \"" + name + ".bin\"\n";
  }
  folder.Make({{"other.bin", "PACKAGEINFO"}});
  // LANGUAGE applies to the resources after it, so the forms above keep the default. Primary
  // language 0x19 with sublanguage 1 makes 1 * 1024 + 25 = 1049.
  rc += "LANGUAGE 0x19, 1\nDVCLAL RCDATA \"other.bin\"\n";
  // The linker needs an entry point, and a single ret is enough because the programs are only
  // read, not run.
  folder.Make({{"forms.rc", rc}, {"start.s", ".globl start\nstart:\n ret\n"}});
  // Using cat as the preprocessor passes the script through unchanged, so windres needs no C
  // compiler. A failure ends the test here, since there would be no programs to read.
  ASSERT_TRUE(Shell(folder,
                    "i686-w64-mingw32-windres --preprocessor=cat forms.rc -O coff -o forms32.o && "
                    "x86_64-w64-mingw32-windres --preprocessor=cat forms.rc -O coff -o forms64.o && "
                    "i686-w64-mingw32-windres --preprocessor=cat forms.rc -O res -o forms.res && "
                    "i686-w64-mingw32-as start.s -o start32.o && x86_64-w64-mingw32-as start.s -o start64.o && "
                    "i686-w64-mingw32-ld -e start --subsystem windows -o prog32.exe start32.o forms32.o && "
                    "x86_64-w64-mingw32-ld -e start --subsystem windows -o prog64.exe start64.o forms64.o && "
                    "i686-w64-mingw32-ld --dll -e start -o lib32.bpl start32.o forms32.o && "
                    "x86_64-w64-mingw32-ld --dll -e start -o lib64.dll start64.o forms64.o"))
      << "needs mingw-w64's binutils (make deps installs them): "
      << TempFolder::Read(folder.Path("tool.log"));
  for (const char* program : {"prog32.exe", "prog64.exe", "lib32.bpl", "lib64.dll", "forms.res"}) {
    SCOPED_TRACE(program);
    const std::string bytes = TempFolder::Read(folder.Path(program));
    const CliRun list = RunCli(folder, {"extract", "--list", program});
    EXPECT_EQ(0, list.status) << list.err;
    // One line per form: DVCLAL must not be listed, or the count would be ten.
    EXPECT_EQ(forms.size(), static_cast<std::size_t>(std::count(list.out.begin(), list.out.end(), '\n')))
        << list.out;
    // UTF-8 can hold whatever characters the generator produced, so no loss can turn the status
    // into 1.
    const CliRun run = RunCli(folder, {"extract", "--to", "utf8", program});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(0u, run.out.find("extracted " + std::string(program) + ":TGENFORM0 to ")) << run.out;
    // The leading newline makes this match a whole line, not the tail of a longer number such as
    // 11.
    EXPECT_NE(std::string::npos, run.out.find("\n1 program, 9 forms written, 0 forms failed\n")) << run.out;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      // Generated forms' roots are all named alike: each goes by its
      // resource's name.
      const std::string name = "TGENFORM" + std::to_string(i);
      EXPECT_EQ(Text(forms[i], 1252, TextEncoding::kUtf8Form),
                TempFolder::Read(folder.Path(std::string(program) + ".forms/" + name + ".dfm")))
          << name;
    }
    // Compared with the bytes read before both runs, which shows that neither listing nor
    // extracting altered the program.
    EXPECT_EQ(bytes, TempFolder::Read(folder.Path(program)));
  }
#endif
}

}  // namespace
}  // namespace quillgate
