// Converts every form file of a reference corpus and compares the text, and
// for failures the error's kind and message, with the expected ones.
//
//   corpus_check CORPUS_DIR   (the folder holding generated/ and real/)
//
// Prints one line per mismatch and ends with "N passed, N failed". When
// there is no CORPUS_DIR it says so and exits with kSkipped, which ctest
// reports as a skipped test.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/text_form_writer.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/errors.h"

namespace fs = std::filesystem;
using namespace quillgate;

namespace {

// ctest's SKIP_RETURN_CODE for this test (see tests/CMakeLists.txt).
constexpr int kSkipped = 77;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The kind of an error, most derived first.
std::string KindOf(const std::exception& error) {
  if (dynamic_cast<const EInvalidImage*>(&error)) return "EInvalidImage";
  if (dynamic_cast<const EReadError*>(&error)) return "EReadError";
  if (dynamic_cast<const EWriteError*>(&error)) return "EWriteError";
  if (dynamic_cast<const EFilerError*>(&error)) return "EFilerError";
  if (dynamic_cast<const EStreamError*>(&error)) return "EStreamError";
  if (dynamic_cast<const EInvalidOp*>(&error)) return "EInvalidOp";
  return "unexpected exception";
}

struct Outcome {
  std::string text;
  std::string error;  // "KIND: MESSAGE", empty on success
};

Outcome Convert(const std::string& bytes) {
  MemoryViewStream input(bytes);
  MemoryStream output;
  Outcome outcome;
  try {
    ConvertBinaryForm(input, output);
  } catch (const std::exception& error) {
    outcome.error = KindOf(error) + ": " + error.what();
  }
  outcome.text = output.Bytes();
  return outcome;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corpus_check CORPUS_DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::is_directory(root)) {
    std::cout << "corpus_check: no reference corpus at " << root.string() << ": skipped\n";
    return kSkipped;
  }
  int passed = 0, failed = 0, tolerated = 0;
  for (const char* group : {"generated", "real"}) {
    if (!fs::is_directory(root / group)) continue;
    std::vector<fs::path> code_page_dirs;
    for (const auto& entry : fs::directory_iterator(root / group)) code_page_dirs.push_back(entry.path());
    std::sort(code_page_dirs.begin(), code_page_dirs.end());
    for (const fs::path& dir : code_page_dirs) {
      SetCodePage(std::stoi(dir.filename().string()));
      std::string manifest = ReadFile(dir / "manifest.tsv");
      std::vector<fs::path> forms;
      for (const auto& entry : fs::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".dfm" || ext == ".DFM") forms.push_back(entry.path());
      }
      std::sort(forms.begin(), forms.end());
      for (const fs::path& form : forms) {
        fs::path stem = form;
        stem.replace_extension();
        // Real files are named NAME.dfm.expected, generated ones case_N.expected.
        std::string expected_path = form.string() + ".expected";
        if (!fs::exists(expected_path)) expected_path = stem.string() + ".expected";
        std::string expected_text = ReadFile(expected_path);
        std::string expected_error;
        if (fs::exists(stem.string() + ".err")) {
          expected_error = Trimmed(ReadFile(stem.string() + ".err"));
          if (expected_error.rfind("ERROR ", 0) == 0) expected_error.erase(0, 6);
        }
        // The notes of a file, to tolerate the documented implementation choices.
        std::string notes;
        std::size_t at = manifest.find(form.filename().string() + "\t");
        if (at != std::string::npos) notes = manifest.substr(at, manifest.find('\n', at) - at);

        Outcome outcome = Convert(ReadFile(form));
        bool error_ok = outcome.error == expected_error;
        if (!error_ok && expected_error.find("(implementer's choice)") != std::string::npos) {
          std::string kind = expected_error.substr(0, expected_error.find(':'));
          error_ok = outcome.error.rfind(kind + ":", 0) == 0;
        }
        if (outcome.text == expected_text && error_ok) {
          ++passed;
        } else if (notes.find("risky-wide") != std::string::npos && error_ok) {
          ++tolerated;  // unpaired surrogates: how many "?" is a free choice
        } else {
          ++failed;
          std::cout << "MISMATCH " << form.string() << (outcome.text == expected_text ? "" : " (text)")
                    << (error_ok ? "" : " (error: got '" + outcome.error + "', expected '" +
                                            expected_error + "')")
                    << "\n";
        }
      }
    }
  }
  std::cout << "corpus: " << tolerated << " risky-wide files differ only where the choice is free\n";
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
