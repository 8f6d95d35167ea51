// The command line as a Windows user meets it: batches larger than the C
// runtime's table of descriptors; two runs (or a run and a restore) on the
// same forms at once, where Windows's share modes decide who may open
// what; drive-relative, \\?\ and long paths, and names typed in another
// letter case.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/test_support.h"
#include "platform/file_services.h"
#include "platform/win/command_line.h"
#include "platform/win/wide_text.h"
#include "testing/form_builder.h"
#include "testing/program_builder.h"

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
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");

// A file open for writing and locked, as another run holds the text it
// writes or has just put in place: nobody may open it without sharing
// writes, and its lock tells a conversion at work.
class HeldAsAnotherRunHoldsIt {
 public:
  explicit HeldAsAnotherRunHoldsIt(const std::string& path)
      : handle_(CreateFileW(win::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    OVERLAPPED at{};
    locked_ = handle_ != INVALID_HANDLE_VALUE &&
              LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at);
  }
  ~HeldAsAnotherRunHoldsIt() { Release(); }
  bool locked() const { return locked_; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  bool locked_ = false;
};

// Forms named so that a folder lists them in the order made.
std::string FormName(std::size_t i) {
  std::string number = std::to_string(i);
  return "F" + std::string(6 - number.size(), '0') + number + ".dfm";
}

// Every form converted, however many more there are than the C runtime has
// descriptors for, with one job and with one per core, in one folder and
// in many.
TEST(WindowsCli, ConvertsMoreFormsThanTheRuntimeHasDescriptors) {
  const std::size_t count = RaiseOpenFileLimit() + 100;
  struct Case {
    std::vector<std::string> jobs;
    std::size_t folders;
  } cases[] = {{{"--jobs", "1"}, 1}, {{}, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folders) + " folders");
    TempFolder folder;
    Snapshot forms;
    Snapshot texts;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string sub = "t/d" + std::to_string(i % c.folders);
      forms[sub + "/" + FormName(i)] = kForm;
      texts[sub] = "<folder>";
      texts[sub + "/" + FormName(i)] = kFormText;
    }
    texts["t"] = "<folder>";
    folder.Make(forms);
    std::vector<std::string> args{"convert", "--codepage", "1252"};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    args.push_back("t");
    CliRun run = RunCli(folder, args);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err.substr(0, 2000));
    EXPECT_EQ(std::to_string(count) + " converted, 0 already text, 0 not converted\n", run.out);
    EXPECT_TRUE(texts == folder.Files());
  }
}

// The hidden text of a conversion at work is no leftover, and a form whose
// text another run has just put in place is waited for, not refused for a
// sharing violation.
TEST(WindowsCli, WhatAnotherRunHoldsIsWaitedForNotRefused) {
  TempFolder folder;
  const std::string hidden = ".b.dfm.quillgate-Ab12Cd";
  folder.Make({{"a.dfm", kFormText}, {"b.dfm", kForm}, {hidden, "object"}});
  HeldAsAnotherRunHoldsIt writing(folder.Path(hidden));
  ASSERT_TRUE(writing.locked());
  CliRun run = RunCli(folder, {"check", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(Crlf(".\\b.dfm\n"), run.raw_out);
  EXPECT_EQ("", run.err);

  HeldAsAnotherRunHoldsIt text(folder.Path("a.dfm"));
  ASSERT_TRUE(text.locked());

  run = RunCli(folder, {"convert", "--codepage", "1252", "--wait", "1", "a.dfm", "b.dfm"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: waiting up to 1 s for a.dfm: another program holds it locked (Ctrl-C "
            "stops)\nquillgate-cli: a.dfm: not converted: another program holds it locked; it is "
            "left to that program\n",
            run.err);
  EXPECT_EQ("1 converted, 0 already text, 1 not converted\n", run.out);

  run = RunCli(folder, {"restore", hidden});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: " + hidden + " is in use by another process; left as it is\n", run.err);

  text.Release();
  writing.Release();
  run = RunCli(folder, {"convert", "--codepage", "1252", "a.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("0 converted, 1 already text, 0 not converted\n", run.out);
  run = RunCli(folder, {"restore", hidden});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"b.dfm", kFormText}}), folder.Files());
}

// Two conversions of one tree started a moment apart share it: each form is
// converted by one of them and found as text by the other, and neither
// fails.
TEST(WindowsCli, TwoRunsAtOnceShareTheWork) {
  TempFolder folder;
  Snapshot forms;
  Snapshot texts{{"t", "<folder>"}};
  constexpr std::size_t kCount = 600;
  for (std::size_t i = 0; i < kCount; ++i) {
    forms["t/" + FormName(i)] = kForm;
    texts["t/" + FormName(i)] = kFormText;
  }
  folder.Make(forms);
  HANDLE first = testing::StartCliProcess(folder, {"convert", "--codepage", "1252", "t"});
  // The second starts once the first is at work: a hidden text or a text
  // is there.
  for (bool started = false; !started && WaitForSingleObject(first, 0) == WAIT_TIMEOUT;) {
    for (const FolderEntry& entry : ListFolder(folder.Path("t"))) {
      if (entry.name.starts_with(".") || entry.name.ends_with(".bindfm")) started = true;
    }
  }
  CliRun second = RunCli(folder, {"convert", "--codepage", "1252", "t"});
  WaitForSingleObject(first, INFINITE);
  DWORD first_status = 0;
  GetExitCodeProcess(first, &first_status);
  CloseHandle(first);
  EXPECT_EQ(0u, first_status);
  EXPECT_EQ(0, second.status) << second.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, second.err.find("not converted")) << second.err.substr(0, 2000);
  EXPECT_EQ(std::string::npos, second.err.find("interrupted")) << second.err.substr(0, 2000);
  EXPECT_TRUE(second.out.ends_with(" not converted\n") && second.out.find(" 0 not converted") != std::string::npos)
      << second.out;
  EXPECT_TRUE(texts == folder.Files());
}

// The folder's path as cmd shows it: "C:\users\...".
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text, n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  std::string utf8;
  for (wchar_t c : message) utf8 += static_cast<char>(c);  // the system's messages are ASCII here
  return utf8;
}

// A bare drive is the current folder there, "Q:name" a name in it; a path
// behind \\?\ is taken literally, so the names found in it are joined with
// "\"; each name found is shown as the user typed its folder.
TEST(WindowsCli, PathsAsWindowsReadsThem) {
  TempFolder folder;
  folder.Make({{"Root.dfm", kForm}, {"sub/cur/A.dfm", kForm}, {"sub/cur/in/B.dfm", kForm}});
  const std::string drive = folder.path().substr(0, 2);
  const std::string literal = "\\\\?\\" + Backslashed(folder.path());
  struct Case {
    std::string path;
    std::string out;
  } cases[] = {
      {drive, drive + "Root.dfm\n" + drive + "sub\\cur\\A.dfm\n" + drive + "sub\\cur\\in\\B.dfm\n"},
      {drive + "sub", drive + "sub\\cur\\A.dfm\n" + drive + "sub\\cur\\in\\B.dfm\n"},
      {"sub/cur", "sub/cur/A.dfm\nsub/cur/in/B.dfm\n"},
      {"sub\\cur\\", "sub\\cur\\A.dfm\nsub\\cur\\in\\B.dfm\n"},
      {literal + "\\sub\\cur\\in", literal + "\\sub\\cur\\in\\B.dfm\n"},
  };
  for (const Case& c : cases) {
    CliRun run = RunCli(folder, {"check", c.path});
    EXPECT_EQ(1, run.status) << c.path;
    EXPECT_EQ(Crlf(c.out), run.raw_out) << c.path;
    EXPECT_EQ("", run.err) << c.path;
  }

  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "--keep-backup", literal + "\\sub"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("2 converted, 0 already text, 0 not converted\n", run.out);
  run = RunCli(folder, {"restore", literal + "\\sub"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Crlf("restored " + literal + "\\sub\\cur\\A.dfm from " + literal + "\\sub\\cur\\A.bindfm\n" +
                 "restored " + literal + "\\sub\\cur\\in\\B.dfm from " + literal +
                 "\\sub\\cur\\in\\B.bindfm\n2 restored, 0 not restored\n"),
            run.raw_out);
  EXPECT_EQ((Snapshot{{"Root.dfm", kForm},
                      {"sub", "<folder>"},
                      {"sub/cur", "<folder>"},
                      {"sub/cur/A.dfm", kForm},
                      {"sub/cur/in", "<folder>"},
                      {"sub/cur/in/B.dfm", kForm}}),
            folder.Files());

  run = RunCli(folder, {"check", "a<b.dfm"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("quillgate-cli: cannot access 'a<b.dfm': " + SystemMessage(ERROR_INVALID_NAME) + "\n",
            run.err);
}

// Forms recovered from a program named as Windows names paths: a drive, a
// \\?\ path, "\"; a file there in another letter case counts as taken;
// the program is read while another program reads it, and not when that
// program shares no reading.
TEST(WindowsCli, ExtractsWithWindowsPaths) {
  TempFolder folder;
  const std::string form = testing::FormStream("TForm1", "Form1", ShortString("Left") + Hex("03 64 00"));
  const std::string program = testing::BuildProgram({{"TFORM1", form}}, {testing::Bitness::k64});
  folder.Make({{"bin/App.exe", program}, {"taken/FORM1.DFM", "mine"}});
  const std::string drive = folder.path().substr(0, 2);
  const std::string literal = "\\\\?\\" + Backslashed(folder.path());
  // Another program reading it, as a running program's loader does.
  HANDLE reading = CreateFileW(win::ToWide(folder.Path("bin/App.exe")).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reading);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"extract", drive + "bin\\App.exe"},
       "extracted " + drive + "bin\\App.exe:TFORM1 to " + drive + "bin\\App.exe.forms\\Form1.dfm\r\n"},
      {{"extract", "-o", literal + "\\out", "bin/App.exe"},
       "extracted bin/App.exe:TFORM1 to " + literal + "\\out\\Form1.dfm\r\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(folder, c.args);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(c.out + "1 program, 1 form written, 0 forms failed\r\n", run.raw_out);
  }
  EXPECT_EQ("object Form1: TForm1\r\n  Left = 100\r\nend\r\n",
            TempFolder::Read(folder.Path("bin/App.exe.forms/Form1.dfm")));
  EXPECT_EQ(TempFolder::Read(folder.Path("bin/App.exe.forms/Form1.dfm")),
            TempFolder::Read(folder.Path("out/Form1.dfm")));

  CliRun run = RunCli(folder, {"extract", "-o", "taken", "bin\\App.exe"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: bin\\App.exe:TFORM1: not extracted: taken\\Form1.dfm is already there\r\n",
            run.raw_err);
  EXPECT_EQ("mine", TempFolder::Read(folder.Path("taken/FORM1.DFM")));

  run = RunCli(folder, {"print", drive + "bin\\App.exe:tform1"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(TempFolder::Read(folder.Path("out/Form1.dfm")), run.out);

  // Opened by a program that lets no one else read it.
  CloseHandle(reading);
  HANDLE exclusive = CreateFileW(win::ToWide(folder.Path("bin/App.exe")).c_str(), GENERIC_READ, 0,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
  run = RunCli(folder, {"extract", "--list", "bin\\App.exe"});
  CloseHandle(exclusive);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("quillgate-cli: bin\\App.exe: Cannot open file bin\\App.exe: " +
                SystemMessage(ERROR_SHARING_VIOLATION) + "\r\n",
            run.raw_err);
  EXPECT_EQ("", run.out);
}

// A form named in another letter case keeps its own name through a
// conversion and a restore.
TEST(WindowsCli, AFormKeepsItsOwnLetterCase) {
  TempFolder folder;
  folder.Make({{"p/Form1.DFM", kForm}});
  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "--keep-backup", "P\\FORM1.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/Form1.DFM", kFormText}, {"p/Form1.bindfm", kForm}}),
            folder.Files());
  run = RunCli(folder, {"restore", "p\\form1.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Crlf("restored p\\Form1.DFM from p\\Form1.bindfm\n1 restored, 0 not restored\n"),
            run.raw_out);
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/Form1.DFM", kForm}}), folder.Files());
}

// A form deeper than the system's old limit of MAX_PATH characters. The
// test's own tools stop at that limit: the tree is made, read and removed
// through \\?\ here.
TEST(WindowsCli, ConvertsBeyondTheOldPathLimit) {
  TempFolder folder;
  const std::wstring top = L"\\\\?\\" + win::ToWide(Backslashed(folder.path()));
  std::vector<std::wstring> folders;
  std::string deep;
  for (int i = 0; i < 5; ++i) {
    deep += std::string(60, static_cast<char>('a' + i)) + "\\";
    folders.push_back(top + L"\\" + win::ToWide(deep));
    ASSERT_TRUE(CreateDirectoryW(folders.back().c_str(), nullptr));
  }
  const std::wstring form = folders.back() + L"Form1.dfm";
  HANDLE file = CreateFileW(form.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  WriteFile(file, kForm.data(), static_cast<DWORD>(kForm.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_GT(folder.path().size() + deep.size(), std::size_t{MAX_PATH});

  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "."});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("1 converted, 0 already text, 0 not converted\n", run.out);
  run = RunCli(folder, {"check", deep + "Form1.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(kFormText, TempFolder::Read(form));

  EXPECT_TRUE(::DeleteFileW(form.c_str()));
  for (auto at = folders.rbegin(); at != folders.rend(); ++at) RemoveDirectoryW(at->c_str());
}

// The code page a cmd script reads the program's output in, as the program
// itself tells it: the console's (this process shares its console, if any,
// with the programs it starts), else the ANSI code page.
UINT ScriptCodePage() {
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetACP();
}

// `text` in `code_page`; empty when some character is not in it.
std::string InCodePage(const std::wstring& text, UINT code_page) {
  BOOL lost = FALSE;
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                    nullptr, &lost);
  if (n == 0 || lost) return std::string();
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), n, nullptr,
                      nullptr);
  return bytes;
}

std::string Utf8(const std::wstring& text) { return InCodePage(text, CP_UTF8); }

// Names of forms beyond ASCII that the script's code page holds.
std::vector<std::wstring> NamesForScripts() {
  std::vector<std::wstring> names;
  for (const wchar_t* name : {L"café", L"Ñandú", L"Подождите", L"設定", L"中文"}) {
    if (!InCodePage(name, ScriptCodePage()).empty()) names.push_back(name);
  }
  return names;
}

// Runs `script` with cmd in `folder`; gives what it wrote.
std::string RunCmdScript(const TempFolder& folder, const std::string& script) {
  const std::string script_path = folder.path() + ".bat";
  const std::string out_path = folder.path() + ".cmd-out";
  {
    HANDLE file = CreateFileW(win::ToWide(script_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
    CloseHandle(file);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(win::ToWide(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  std::wstring command = L"cmd.exe /c \"" + win::ToWide(Backslashed(script_path)) + L"\"";
  if (void* process = testing::StartProgram(cmd, std::move(command), folder.path(), out, out)) {
    testing::WaitForExit(process);
  }
  CloseHandle(out);
  const std::string output = TempFolder::Read(win::ToWide(out_path));
  ::DeleteFileW(win::ToWide(out_path).c_str());
  ::DeleteFileW(win::ToWide(script_path).c_str());
  return output;
}

// The program as cmd starts it: the build's Linux path is the Z: drive.
std::string CliForCmd() {
  std::string path = QUILLGATE_CLI_PATH;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return Backslashed(path);
}

// Names and messages written to a file or a pipe are read by cmd in its
// code page, each line ended by CR LF; --utf8 gives UTF-8. The bytes of
// print's text stay the form's own.
TEST(WindowsCli, OutputForScriptsIsInTheirCodePage) {
  const std::vector<std::wstring> names = NamesForScripts();
  if (names.empty()) GTEST_SKIP() << "no name beyond ASCII in code page " << ScriptCodePage();
  TempFolder folder;
  Snapshot forms;
  std::string listed;
  std::string listed_utf8;
  for (const std::wstring& name : names) {
    forms[Utf8(name) + ".dfm"] = kForm;
    listed += ".\\" + InCodePage(name, ScriptCodePage()) + ".dfm\r\n";
    listed_utf8 += ".\\" + Utf8(name) + ".dfm\r\n";
  }
  folder.Make(forms);
  CliRun run = RunCli(folder, {"check", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(listed, run.raw_out);
  run = RunCli(folder, {"check", "--utf8", "."});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(listed_utf8, run.raw_out);

  const std::string caption = BinaryForm(ShortString("Caption") + "\x06" + ShortString("caf\xE9"));
  folder.Make({{"caption.dfm", caption}});
  run = RunCli(folder, {"print", "--codepage", "1252", "caption.dfm"});
  EXPECT_EQ(Crlf("object Form1: TForm1\n  Caption = 'caf\xE9'\nend\n"), run.raw_out);
  run = RunCli(folder, {"print", "--utf8", "--codepage", "1252", "caption.dfm"});
  EXPECT_EQ(Crlf("object Form1: TForm1\n  Caption = 'caf\xC3\xA9'\nend\n"), run.raw_out);
}

// cmd's own "for /f" over check's output finds every form it names, names
// beyond ASCII too.
TEST(WindowsCli, CmdFindsEveryFormThatCheckNames) {
  const std::vector<std::wstring> names = NamesForScripts();
  if (names.empty()) GTEST_SKIP() << "no name beyond ASCII in code page " << ScriptCodePage();
  TempFolder folder;
  Snapshot forms{{"plain.dfm", kForm}};
  for (const std::wstring& name : names) forms["sub/" + Utf8(name) + ".dfm"] = kForm;
  folder.Make(forms);
  const std::string found = RunCmdScript(
      folder, "@echo off\r\nfor /f \"delims=\" %%f in ('" + CliForCmd() +
                  " check .') do if exist \"%%f\" echo found\r\n");
  std::string expected;
  for (std::size_t i = 0; i < forms.size(); ++i) expected += "found\r\n";
  EXPECT_EQ(expected, found);
}

// A name that the script's code page cannot show is written with "?", and
// the run says so once, at its end, with the ways to have it whole.
TEST(WindowsCli, NamesTheCodePageCannotShowAreNamedOnce) {
  const std::wstring name = L"\u4E2D\u6587";  // Chinese
  if (!InCodePage(name, ScriptCodePage()).empty()) GTEST_SKIP() << "code page " << ScriptCodePage() << " has it";
  TempFolder folder;
  folder.Make({{Utf8(name) + "1.dfm", kForm}, {Utf8(name) + "2.dfm", kForm}});
  CliRun run = RunCli(folder, {"check", "."});
  EXPECT_EQ(1, run.status);
  const std::string note = "quillgate-cli: some names hold characters that code page " +
                           std::to_string(ScriptCodePage()) + " cannot show and were written as \"?\"";
  EXPECT_EQ(0u, run.raw_err.find(note)) << run.raw_err;
  EXPECT_EQ(run.raw_err.find(note), run.raw_err.rfind(note));
  run = RunCli(folder, {"check", "--utf8", "."});
  EXPECT_EQ("", run.raw_err);
}

// The command line read as a cmd user means it: the runtime's rules, but a
// backslash before the closing quote of a folder stays with the folder.
TEST(WindowsCli, CommandLinesAsCmdUsersTypeThem) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"prog check a.dfm", {L"check", L"a.dfm"}},
      {L"\"C:\\Pro gram\\q.exe\" check  \"a b.dfm\"", {L"check", L"a b.dfm"}},
      {L"prog check \"C:\\Cli Space\\\"", {L"check", L"C:\\Cli Space\\"}},
      {L"prog check \"C:\\Cli Space\\\" b.dfm", {L"check", L"C:\\Cli Space\\", L"b.dfm"}},
      {L"prog a\\\\\"b c\"", {L"a\\b c"}},
      {L"prog a\\\"b", {L"a\"b"}},
      {L"prog \"a\\\"b\"", {L"a\"b"}},
      {L"prog \"a\"\"b\"", {L"a\"b"}},
      {L"prog C:\\dir\\ x", {L"C:\\dir\\", L"x"}},
      {L"prog \"\"", {L""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.args, win::SplitCommandLine(c.line)) << Utf8(c.line);
  }
}

// cmd passes * and ? on as typed; the program expands them as Windows
// programs do, and a folder typed with its closing backslash is found.
TEST(WindowsCli, WildcardsAndAFolderWithItsBackslash) {
  TempFolder folder;
  folder.Make({{"Cli Space/b.dfm", kForm}, {"Cli Space/A.dfm", kForm}, {"Cli Space/notes.txt", "x"}});
  const std::string output = RunCmdScript(
      folder, "@echo off\r\n" + CliForCmd() + " check \"Cli Space\\*.dfm\"\r\necho %errorlevel%\r\n" +
                  CliForCmd() + " check \"Cli Space\\\"\r\n" + CliForCmd() + " check \"Cli Space\\*.none\"\r\n");
  EXPECT_EQ("Cli Space\\A.dfm\r\nCli Space\\b.dfm\r\n1\r\n"
            "Cli Space\\A.dfm\r\nCli Space\\b.dfm\r\n",
            output.substr(0, output.find("quillgate-cli:")));
  EXPECT_NE(std::string::npos, output.find("*.none")) << output;
}

// What print shows on a console: the characters of the text, whichever
// code page the console has, with --utf8 or without.
TEST(WindowsCli, PrintShowsCharactersOnAConsole) {
  if (GetConsoleWindow() == nullptr && !AllocConsole()) GTEST_SKIP() << "no console to be had";
  SetConsoleOutputCP(437);  // none of the caption's letters
  TempFolder folder;
  // "Подождите" in code page 1251.
  folder.Make({{"a.dfm", BinaryForm(ShortString("Caption") + "\x06" +
                                    ShortString("\xCF\xEE\xE4\xEE\xE6\xE4\xE8\xF2\xE5"))}});
  for (const char* utf8 : {"", "--utf8"}) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, screen);
    std::wstring command = L"quillgate-cli print --codepage 1251 ";
    if (*utf8 != '\0') command += L"--utf8 ";
    command += L"a.dfm";
    void* process =
        testing::StartProgram(win::ToWide(CliForCmd()), std::move(command), folder.path(), screen, screen);
    ASSERT_NE(nullptr, process);
    testing::WaitForExit(process);
    std::wstring shown(80, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, shown.data(), 80, COORD{0, 1}, &read);
    CloseHandle(screen);
    shown.resize(read);
    while (!shown.empty() && shown.back() == L' ') shown.pop_back();
    EXPECT_EQ(L"  Caption = '\u041F\u043E\u0434\u043E\u0436\u0434\u0438\u0442\u0435'", shown) << utf8;
  }
}

// Help that speaks of Windows, asked for as Windows commands are.
TEST(WindowsCli, HelpSpeaksOfWindows) {
  TempFolder folder;
  const CliRun usage = RunCli(folder, {"--help"});
  EXPECT_EQ(0, usage.status);
  EXPECT_EQ(usage.out, RunCli(folder, {"/?"}).out);
  for (const char* unix_only : {"LC_ALL", "LC_CTYPE", "LANG", "SIGPIPE"}) {
    EXPECT_EQ(std::string::npos, usage.out.find(unix_only)) << unix_only;
  }
  EXPECT_NE(std::string::npos, usage.out.find("(default: the system's ANSI code page)"));
  for (const char* command : {"convert", "check", "restore", "print"}) {
    const CliRun help = RunCli(folder, {command, "--help"});
    EXPECT_EQ(0, help.status) << command;
    CliRun asked = RunCli(folder, {command, "/?"});
    EXPECT_EQ(0, asked.status) << command;
    EXPECT_EQ(help.out, asked.out) << command;
    EXPECT_NE(std::string::npos, help.out.find("--utf8")) << command;
  }
}

// The version record, the manifest and the size of quillgate-cli.exe.
TEST(WindowsCli, TheProgramCarriesAVersionRecordAndNoDebugSections) {
  const std::wstring program = win::ToWide(CliForCmd());
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, image);
  auto resource = [image](LPCWSTR type) {
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    return std::string(bytes, SizeofResource(image, found));
  };
  const std::string version = resource(MAKEINTRESOURCEW(16));  // RT_VERSION
  const std::string manifest = resource(MAKEINTRESOURCEW(24));  // RT_MANIFEST
  FreeLibrary(image);
  auto utf16 = [](const std::string& text) {
    std::string units;
    for (char c : text) units += std::string{c, '\0'};
    return units;
  };
  for (const char* value : {"ProductName", "Quillgate", "CompanyName", "Quillgate Team",
                            "LegalCopyright", "FileVersion", QUILLGATE_VERSION, "quillgate-cli.exe"}) {
    EXPECT_NE(std::string::npos, version.find(utf16(value))) << value;
  }
  EXPECT_NE(std::string::npos, manifest.find("<longPathAware")) << manifest;
#ifdef NDEBUG
  EXPECT_EQ(std::string::npos, TempFolder::Read(program).find(".debug_info"));
#endif
}

}  // namespace
}  // namespace quillgate
