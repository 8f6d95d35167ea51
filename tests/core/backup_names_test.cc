// Every backup knows its form: which form a backup belongs to, by what lies
// beside it.
#include "files/backup_names.h"

#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/file_services.h"
#include "testing/form_builder.h"

namespace quillgate {
namespace {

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

}  // namespace
}  // namespace quillgate
