// No form takes another's backup, and every backup knows its form: which
// form a backup belongs to by what lies beside it, the refusals of a backup
// name that holds something or that two forms would share, and a batch
// that refuses such forms before anything of theirs moves.
#include "files/backup_names.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "files/form_file_batch.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

namespace fs = std::filesystem;
using testing::BinaryForm;
using testing::Crlf;
using testing::Hex;
using testing::ShortString;
using testing::Snapshot;
using testing::TempFolder;

const std::string kForm = BinaryForm(ShortString("Left") + Hex("03 64 00"));
const std::string kFormText = Crlf("object Form1: TForm1\n  Left = 100\nend\n");
// Another form's text: its first line names another object.
const std::string kOtherText = Crlf("object Other: TOther\nend\n");
const std::string kDamaged = kForm.substr(0, kForm.size() - 4);

// `text` with each "P/" standing for the folder's path.
std::string InFolder(std::string text, const TempFolder& folder) {
  for (std::size_t at = text.find("P/"); at != std::string::npos; at = text.find("P/", at)) {
    text.replace(at, 2, folder.path() + "/");
    at += folder.path().size() + 1;
  }
  return text;
}

TEST(FormOfBackup, ToldByWhatLiesBesideIt) {
  struct Case {
    const char* what;
    Snapshot beside;  // besides the backup X.bindfm, which holds kForm
    std::string form;
    bool told_by_files;
  };
  std::vector<Case> cases = {
      {"its text, whatever the extension", {{"X.xfm", kFormText}, {"X.pas", "unit X;"}}, "X.xfm", true},
      {"its text without an extension", {{"X", kFormText}}, "X", true},
      {"its text edited below the first line", {{"X.frm", Crlf("object Form1: TForm1\nend\n")}},
       "X.frm", true},
      {"its text beside a binary form of the same backup name",
       {{"X.frm", kFormText}, {"X.dfm", kForm}}, "X.frm", true},
      {"a conversion stopped between its moves", {{".X.frm.quillgate-a1b2c3", kFormText}}, "X.frm",
       true},
      {"another text under the plain name", {{"X.dfm", kOtherText}}, "X.dfm", false},
      {"a form that is binary again, in capitals", {{"X.DFM", kForm}}, "X.DFM", false},
      {"two texts of it: the names decide", {{"X.xfm", kFormText}, {"X.frm", kFormText}}, "X.dfm",
       false},
      {"nothing beside it", {}, "X.dfm", false},
      {"a folder of the same backup name is no form", {{"X.d/a", "a"}}, "X.dfm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make({{"X.bindfm", kForm}});
    folder.Make(c.beside);
    const BackupOwner owner = FormOfBackup(folder.Path("X.bindfm"));
    EXPECT_EQ(c.form, std::string(NameOf(owner.form)));
    EXPECT_EQ(folder.Path(c.form), owner.form);
    EXPECT_EQ(c.told_by_files, owner.told_by_files);
  }
  // A backup that is no binary form file has no text to tell its form by.
  TempFolder folder;
  folder.Make({{"X.bindfm", "notes"}, {"X.xfm", kFormText}});
  EXPECT_EQ(folder.Path("X.dfm"), FormOfBackup(folder.Path("X.bindfm")).form);
}

TEST(BackupNameRefusal, NamesWhatHoldsTheBackupName) {
  struct Case {
    const char* what;
    Snapshot files;  // besides the form F.dfm, a binary form file
    std::string refusal;  // with "P/" for the folder
  };
  const Case cases[] = {
      {"nothing there", {}, ""},
      {"another form's backup", {{"F.bindfm", kForm}, {"F.xfm", kFormText}},
       "its backup name P/F.bindfm is the backup of P/F.xfm"},
      {"its own older backup", {{"F.bindfm", kForm}}, "its backup name P/F.bindfm is taken"},
      {"a file that is no backup", {{"F.bindfm", "notes"}}, "its backup name P/F.bindfm is taken"},
      {"a folder", {{"F.bindfm/a", "a"}}, "its backup name P/F.bindfm is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make({{"F.dfm", kForm}});
    folder.Make(c.files);
    EXPECT_EQ(InFolder(c.refusal, folder), BackupNameRefusal(folder.Path("F.dfm")));
  }
}

#ifndef _WIN32
// A link that leads nowhere is a name the move will not replace.
TEST(BackupNameRefusal, ADanglingLinkTakesTheName) {
  TempFolder folder;
  folder.Make({{"F.dfm", kForm}});
  fs::create_symlink("gone", folder.Path("F.bindfm"));
  EXPECT_EQ("its backup name " + folder.Path("F.bindfm") + " is taken",
            BackupNameRefusal(folder.Path("F.dfm")));
}
#endif

TEST(SharedBackupNames, EveryBinaryFormThatWouldShareIsRefused) {
  const std::string two = "; rename one of the two to convert both";
  struct Case {
    const char* what;
    Snapshot files;
    std::vector<std::string> forms;
    std::map<std::string, std::string> refused;  // "P/" for the folder
  };
  std::vector<Case> cases = {
      {"two extensions", {{"p/A.dfm", kForm}, {"p/A.frm", kForm}}, {"p/A.dfm", "p/A.frm"},
       {{"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/A.frm" + two},
        {"p/A.frm", "its backup name P/p/A.bindfm is also that of P/p/A.dfm" + two}}},
      {"a damaged binary form is a binary form", {{"p/A.dfm", kDamaged}, {"p/A", kForm}},
       {"p/A.dfm", "p/A"},
       {{"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/A" + two},
        {"p/A", "its backup name P/p/A.bindfm is also that of P/p/A.dfm" + two}}},
      {"a text form file takes no backup", {{"p/A.dfm", kForm}, {"p/A.frm", kFormText}},
       {"p/A.dfm", "p/A.frm"}, {}},
      {"a name that holds nothing", {{"p/A.dfm", kForm}}, {"p/A.dfm", "p/A.frm"}, {}},
      {"other folders", {{"p/A.dfm", kForm}, {"q/A.frm", kForm}}, {"p/A.dfm", "q/A.frm"}, {}},
      {"one folder written two ways", {{"p/A.dfm", kForm}, {"p/A.frm", kForm}},
       {"p/A.dfm", "p/./A.frm"},
       {{"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/./A.frm" + two},
        {"p/./A.frm", "its backup name P/p/./A.bindfm is also that of P/p/A.dfm" + two}}},
      {"three", {{"p/A.dfm", kForm}, {"p/A.frm", kForm}, {"p/A.xfm", kForm}, {"p/B.dfm", kForm}},
       {"p/A.dfm", "p/A.frm", "p/A.xfm", "p/B.dfm"},
       {{"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/A.frm and P/p/A.xfm; rename all "
                    "but one of them to convert them"},
        {"p/A.frm", "its backup name P/p/A.bindfm is also that of P/p/A.dfm and P/p/A.xfm; rename all "
                    "but one of them to convert them"},
        {"p/A.xfm", "its backup name P/p/A.bindfm is also that of P/p/A.dfm and P/p/A.frm; rename all "
                    "but one of them to convert them"}}},
#ifndef _WIN32
      // Names that differ in letter case alone: POSIX only.
      {"two letter cases", {{"p/A.DFM", kForm}, {"p/A.dfm", kForm}}, {"p/A.DFM", "p/A.dfm"},
       {{"p/A.DFM", "its backup name P/p/A.bindfm is also that of P/p/A.dfm" + two},
        {"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/A.DFM" + two}}},
      {"backups that differ in letter case are two files", {{"p/A.dfm", kForm}, {"p/a.frm", kForm}},
       {"p/A.dfm", "p/a.frm"}, {}},
#else
      // The system finds a name in any letter case: A.bindfm is a.bindfm.
      {"backups that differ in letter case are one file", {{"p/A.dfm", kForm}, {"p/a.frm", kForm}},
       {"p/A.dfm", "p/a.frm"},
       {{"p/A.dfm", "its backup name P/p/A.bindfm is also that of P/p/a.frm" + two},
        {"p/a.frm", "its backup name P/p/a.bindfm is also that of P/p/A.dfm" + two}}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Make(c.files);
    std::vector<std::string> forms;
    for (const std::string& form : c.forms) forms.push_back(folder.Path(form));
    std::map<std::string, std::string> refused;
    for (const auto& [form, why] : c.refused) refused[folder.Path(form)] = InFolder(why, folder);
    EXPECT_EQ(refused, SharedBackupNames(forms));
  }
}

// A batch refuses the forms that would share a backup name before it takes
// up any file, whatever the number of jobs: none of them moves, the others
// are converted.
TEST(SharedBackupNames, ABatchRefusesThemBeforeAnythingMoves) {
  for (std::size_t jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    TempFolder folder;
    const Snapshot before{{"A.dfm", kForm}, {"A.frm", kForm}, {"B.dfm", kForm}};
    folder.Make(before);
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : before) paths.push_back(folder.Path(name));
    std::map<std::string, FileConversionReport> reports;
    BatchRunEvents events;
    events.report = [&reports](const FileConversionReport& report) { reports[report.path] = report; };
    BatchOptions options;
    options.keep_backups = true;
    const BatchRunResult result = ConvertFormFiles(paths, options, jobs, events);
    EXPECT_EQ(0u, result.not_reached);
    ASSERT_EQ(3u, reports.size());
    const std::string two = "; rename one of the two to convert both";
    EXPECT_EQ(FileOutcome::kFailed, reports[paths[0]].outcome);
    EXPECT_EQ("its backup name " + folder.Path("A.bindfm") + " is also that of " + paths[1] + two,
              reports[paths[0]].failure);
    EXPECT_EQ(FileOutcome::kFailed, reports[paths[1]].outcome);
    EXPECT_EQ("its backup name " + folder.Path("A.bindfm") + " is also that of " + paths[0] + two,
              reports[paths[1]].failure);
    EXPECT_EQ(FileOutcome::kConverted, reports[paths[2]].outcome);
    EXPECT_EQ((Snapshot{{"A.dfm", kForm}, {"A.frm", kForm}, {"B.dfm", kFormText}, {"B.bindfm", kForm}}),
              folder.Files());
  }
}

}  // namespace
}  // namespace quillgate
