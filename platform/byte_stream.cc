/*
 * Moves bytes between a caller's buffer and a string in memory or a section of another stream, at
 * a position each object keeps. The in-memory streams read through CopyOut, and every Seek here
 * goes through NewPosition, so negative positions are refused alike and those past the end are
 * kept. StreamWindow reads from its own block, which Refill loads from a stream held by reference,
 * so that stream must outlive the window.
 */
#include "platform/byte_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"

namespace quillgate {
namespace {

std::int64_t NewPosition(std::int64_t position, std::int64_t size, std::int64_t offset,
                         SeekOrigin origin) {
  std::int64_t base = origin == SeekOrigin::kBegin     ? 0
                      : origin == SeekOrigin::kCurrent ? position
                                                       : size;
  std::int64_t result = base + offset;
  // With size 10, an offset of -3 from kEnd gives 7; -11 throws before the caller's position has
  // changed.
  if (result < 0) throw EStreamError("Invalid stream position");
  return result;
}

std::size_t CopyOut(std::string_view bytes, std::int64_t& position, void* buffer,
                    std::size_t count) {
  auto size = static_cast<std::int64_t>(bytes.size());
  // Must come first: past the end, size - position is negative and would become a huge unsigned
  // count.
  if (position >= size) return 0;
  std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(size - position));
  std::memcpy(buffer, bytes.data() + position, n);
  position += static_cast<std::int64_t>(n);
  return n;
}

}  // namespace

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  return CopyOut(bytes_, position_, buffer, count);
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  auto end = static_cast<std::size_t>(position_) + count;
  if (static_cast<std::size_t>(position_) == bytes_.size()) {
    // Appending, the usual case: no filling with zeros first.
    bytes_.append(static_cast<const char*>(buffer), count);
    position_ = static_cast<std::int64_t>(end);
    return count;
  }
  // A gap before the position is filled with zeros: 3 bytes held, position 5 and 2 written give 7
  // bytes.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  position_ = NewPosition(position_, static_cast<std::int64_t>(bytes_.size()), offset, origin);
  return position_;
}

std::size_t MemoryViewStream::Read(void* buffer, std::size_t count) {
  return CopyOut(bytes_, position_, buffer, count);
}

std::size_t MemoryViewStream::Write(const void*, std::size_t) { return 0; }

std::int64_t MemoryViewStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // position_ is relative to the view, so with base 100 a seek to 105 stores 5 and returns 105.
  if (origin == SeekOrigin::kBegin) offset -= base_;
  position_ = NewPosition(position_, static_cast<std::int64_t>(bytes_.size()), offset, origin);
  return position_ + base_;
}

StreamWindow::StreamWindow(ByteStream& stream, std::uint64_t begin, std::uint64_t end)
    : stream_(stream), end_(end), position_(begin), block_(std::make_unique<char[]>(kBlockSize)) {}

std::size_t StreamWindow::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count && position_ < end_) {
    // Seeking leaves the block in place, so a return into it costs no read of the other stream.
    if (position_ < block_start_ || position_ >= block_start_ + block_fill_) Refill();
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(count - done, block_start_ + block_fill_ - position_));
    std::memcpy(out + done, block_.get() + (position_ - block_start_), n);
    done += n;
    position_ += n;
  }
  return done;
}

std::size_t StreamWindow::Write(const void*, std::size_t) { return 0; }

std::int64_t StreamWindow::Seek(std::int64_t offset, SeekOrigin origin) {
  position_ = static_cast<std::uint64_t>(NewPosition(static_cast<std::int64_t>(position_),
                                                     static_cast<std::int64_t>(end_), offset, origin));
  return static_cast<std::int64_t>(position_);
}

void StreamWindow::Refill() {
  block_start_ = position_;
  block_fill_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, end_ - position_));
  // The position is set anew for each block, since other users of the stream may have moved it.
  stream_.Seek(static_cast<std::int64_t>(position_), SeekOrigin::kBegin);
  for (std::size_t got = 0; got < block_fill_;) {
    const std::size_t n = stream_.Read(block_.get() + got, block_fill_ - got);
    if (n == 0) throw EReadError(kStreamReadError);
    got += n;
  }
}

}  // namespace quillgate
