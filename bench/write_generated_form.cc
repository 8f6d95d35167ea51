// Writes a generated binary form file, for the benchmarks that time whole
// commands on files:
//   write_generated_form typical|strings|floats SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/form_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s typical|strings|floats SIZE FILE\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  quillgate::FormCorpus corpus;
  if (kind == "typical") {
    corpus = quillgate::FormCorpus::kTypical;
  } else if (kind == "strings") {
    corpus = quillgate::FormCorpus::kStringHeavy;
  } else if (kind == "floats") {
    corpus = quillgate::FormCorpus::kFloatHeavy;
  } else {
    std::fprintf(stderr, "%s: unknown corpus %s\n", argv[0], argv[1]);
    return 2;
  }
  const std::string form = quillgate::GenerateBinaryForm(corpus, std::strtoull(argv[2], nullptr, 10));
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << form;
  return file ? 0 : 1;
}
