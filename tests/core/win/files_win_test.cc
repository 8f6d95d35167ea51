// What Windows does its own way: share modes, the read-only attribute,
// "\" and drive letters in paths, UTF-16 names on the command line, and a
// conversion ended by TerminateProcess (Windows has no signals to send).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion/text_form_writer.h"
#include "core/test_support.h"
#include "files/uEncConv.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/win/wide_text.h"
#include "testing/form_builder.h"
#include "testing/form_generator.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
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

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(win::ToWide(path).c_str()); }

TEST(WindowsFiles, AFormAnotherProgramWritesIsLeftAlone) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}});
  const std::string path = folder.Path("a.dfm");
  HANDLE editor = CreateFileW(win::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, editor);
  EXPECT_THROW_MSG(IsBinaryFormFile(path), EFOpenError, "Cannot open file " + path);
  EXPECT_THROW_MSG(ConvertFormFile(path), EFOpenError, "Cannot open file " + path);
  CloseHandle(editor);
  EXPECT_EQ((Snapshot{{"a.dfm", kForm}}), folder.Files());
  EXPECT_TRUE(ConvertFormFile(path));
}

// A folder that no program may open for writing (another program holds it
// without sharing writes): conversions there still delete their backups and
// say nothing, since the names are made durable by write-through moves and
// no folder is ever opened to be flushed.
TEST(WindowsFiles, AFolderThatCannotBeOpenedForWritingKeepsNoBackup) {
  TempFolder folder;
  folder.Make({{"p/a.dfm", kForm}, {"p/b.dfm", kForm}});
  HANDLE holder = CreateFileW(win::ToWide(folder.Path("p")).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  // The test means something only where such a folder refuses a writer.
  HANDLE writer = CreateFileW(win::ToWide(folder.Path("p")).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, writer) << "the folder can still be opened for writing";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  CliRun run = RunCli(folder, {"convert", "p"});
  CloseHandle(holder);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ("2 converted, 0 already text, 0 not converted\n", run.out);
  EXPECT_EQ((Snapshot{{"p", "<folder>"}, {"p/a.dfm", kFormText}, {"p/b.dfm", kFormText}}),
            folder.Files());
}

TEST(WindowsFiles, AReadOnlyFormGivesAReadOnlyText) {
  TempFolder folder;
  folder.Make({{"a.dfm", kForm}, {"b.dfm", kForm}});
  ASSERT_TRUE(SetFileAttributesW(win::ToWide(folder.Path("a.dfm")).c_str(), FILE_ATTRIBUTE_READONLY));
  CliRun run = RunCli(folder, {"convert", "--codepage", "1252", "a.dfm", "b.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  // The read-only backup is deleted all the same, as its folder allows.
  EXPECT_EQ((Snapshot{{"a.dfm", kFormText}, {"b.dfm", kFormText}}), folder.Files());
  EXPECT_NE(0u, AttributesOf(folder.Path("a.dfm")) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(0u, AttributesOf(folder.Path("b.dfm")) & FILE_ATTRIBUTE_READONLY);
}

TEST(WindowsFiles, BackslashesAndDrives) {
  struct Case {
    const char* path;
    const char* backup;
  } cases[] = {
      {"C:\\My.Forms\\Main", "C:\\My.Forms\\Main.bindfm"},
      {"C:\\p\\Form1.dfm", "C:\\p\\Form1.bindfm"},
      {"C:Form1.dfm", "C:Form1.bindfm"},
      {"C:.x\\a", "C:.x\\a.bindfm"},
      {"\\\\server\\share.d\\a", "\\\\server\\share.d\\a.bindfm"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.backup, ReplaceExtension(c.path, ".bindfm")) << c.path;
  struct Parts {
    const char* path;
    const char* folder;
    const char* name;
  } parts[] = {
      {"C:\\p\\a.dfm", "C:\\p", "a.dfm"}, {"C:\\a.dfm", "C:\\", "a.dfm"},
      {"C:a.dfm", "C:", "a.dfm"},         {"p/q\\a.dfm", "p/q", "a.dfm"},
      {"a.dfm", ".", "a.dfm"},
  };
  for (const Parts& p : parts) {
    EXPECT_EQ(p.folder, FolderOf(p.path)) << p.path;
    EXPECT_EQ(p.name, NameOf(p.path)) << p.path;
  }
}

TEST(WindowsFiles, ConvertsByBackslashPathsAndUnicodeNames) {
  TempFolder folder;
  const std::string name = "\xE8\xA8\xAD\xE5\xAE\x9A.dfm";  // 設定.dfm
  folder.Make({{"sub/" + name, kForm}, {"sub/b.dfm", kForm}});
  CliRun run = RunCli(folder, {"convert", "--codepage", "932", "sub\\" + name, ".\\sub\\b.dfm"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("2 converted, 0 already text, 0 not converted\n", run.out);
  EXPECT_EQ((Snapshot{{"sub", "<folder>"}, {"sub/" + name, kFormText}, {"sub/b.dfm", kFormText}}),
            folder.Files());
  run = RunCli(folder, {"check", "sub"});
  EXPECT_EQ(0, run.status) << run.err;
}

TEST(WindowsFiles, LeadBytesFromTheSystem) {
  const LeadBytes sjis = LeadBytesOfCodePage(932);
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(lead, sjis[static_cast<std::size_t>(b)]) << b;
  }
  for (int code_page : {936, 949, 950}) {
    const LeadBytes lead = LeadBytesOfCodePage(code_page);
    EXPECT_FALSE(lead[0x80]) << code_page;
    EXPECT_TRUE(lead[0x81] && lead[0xFE]) << code_page;
    EXPECT_FALSE(lead[0xFF]) << code_page;
  }
  EXPECT_EQ(LeadBytes{}, LeadBytesOfCodePage(1252));
}

// Whether the conversion in `folder` is at work on a form under t/: a
// hidden text or a backup is there. False once it has ended.
bool WaitForWork(const TempFolder& folder, HANDLE convert) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const FolderEntry& entry : ListFolder(folder.Path("t"))) {
      if (entry.name.starts_with(".") || entry.name.ends_with(".bindfm")) return true;
    }
    if (WaitForSingleObject(convert, 0) == WAIT_OBJECT_0) return false;
  }
  return false;
}

// A conversion ended outright at any moment leaves nothing that restore
// cannot mend: each form is then its binary form file or its whole text.
TEST(WindowsFiles, RestoreMendsWhatEndedConversionsLeft) {
  SetCodePage(1252);
  TempFolder folder;
  Snapshot binaries;
  std::map<std::string, std::string> texts;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "t/Form" + std::to_string(i) + ".dfm";
    binaries[name] = GenerateBinaryForm(FormCorpus::kTypical, 1000 + (i * 97) % 6000, i + 1);
    MemoryViewStream input(binaries[name]);
    MemoryStream output;
    ConvertBinaryForm(input, output);
    texts[name] = output.Bytes();
  }
  folder.Make(binaries);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int interrupted = 0;
  for (int after_ms : {0, 20, 60}) {
    HANDLE convert = testing::StartCliProcess(folder, {"convert", "--codepage", "1252", "t"});
    if (WaitForWork(folder, convert)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms + random() % 10));
      TerminateProcess(convert, 1);
    }
    WaitForSingleObject(convert, INFINITE);
    CloseHandle(convert);
    for (const auto& [name, bytes] : folder.Files()) {
      if (!binaries.contains(name) && bytes != "<folder>") ++interrupted;
    }
    CliRun run = RunCli(folder, {"restore", "--codepage", "1252", "t"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    std::size_t forms = 0;
    for (const auto& [name, bytes] : folder.Files()) {
      if (bytes == "<folder>") continue;
      ASSERT_TRUE(binaries.contains(name)) << name << " left";
      EXPECT_TRUE(bytes == binaries[name] || bytes == texts[name]) << name;
      ++forms;
    }
    EXPECT_EQ(binaries.size(), forms);
  }
  EXPECT_GT(interrupted, 0) << "no ending came in the middle of a conversion";
}

}  // namespace
}  // namespace quillgate
