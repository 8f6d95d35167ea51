// An output stream that keeps nothing: it counts what is written to it, so
// that a conversion of any size can run without its text taking memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/byte_stream.h"

namespace quillgate {

class CountingSink : public ByteStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }

  std::size_t Write(const void*, std::size_t count) override {
    position_ += static_cast<std::int64_t>(count);
    size_ = std::max(size_, position_);
    return count;
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t base = origin == SeekOrigin::kBegin     ? 0
                        : origin == SeekOrigin::kCurrent ? position_
                                                         : size_;
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }

  // The size of everything written, as a file would have it.
  std::int64_t Size() const { return size_; }

 private:
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace quillgate
