#include "files/form_file_io.h"

namespace quillgate {

std::size_t ReadHead(FileStream& file, char* head, std::size_t size) {
  std::size_t count = 0;
  while (count < 3) {
    std::size_t got = file.Read(head + count, size - count);
    if (got == 0) break;
    count += got;
  }
  if (count < 3 && file.Seek(0, SeekOrigin::kEnd) > static_cast<std::int64_t>(count)) {
    throw EReadError(kStreamReadError);
  }
  return count;
}

}  // namespace quillgate
