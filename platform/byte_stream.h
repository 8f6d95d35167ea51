// Byte streams: the readable and writable sources and sinks of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillgate {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Copies up to `count` bytes into `buffer` and gives how many it copied;
  // 0 means the stream has nothing left. Raises EReadError when the
  // underlying read fails.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;

  // Writes up to `count` bytes and gives how many were written; fewer than
  // `count` means the medium is full or failed.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

  // Moves the position and gives the new one. A position past the end is
  // allowed; reads there deliver nothing.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, SeekOrigin::kCurrent); }
};

// Takes what is written and keeps none of it, counting it, for a
// conversion run only for what it tells (a dry run, a check); `seen`, when
// given, sees each piece on its way.
class DiscardStream : public ByteStream {
 public:
  explicit DiscardStream(std::function<void(std::string_view)> seen = {}) : seen_(std::move(seen)) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (seen_) seen_(std::string_view(static_cast<const char*>(buffer), count));
    size_ += static_cast<std::int64_t>(count);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (offset != 0 || origin == SeekOrigin::kBegin) return 0;
    return size_;
  }

 private:
  std::function<void(std::string_view)> seen_;
  std::int64_t size_ = 0;
};

// A stream over bytes held in memory. Writing grows it as needed.
class MemoryStream : public ByteStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

// A read-only stream over bytes owned by someone else (no copy). With
// `base`, positions count as if the bytes lay at `base` in a larger file,
// so that a reader's offsets name the file's bytes.
class MemoryViewStream : public ByteStream {
 public:
  explicit MemoryViewStream(std::string_view bytes, std::int64_t base = 0)
      : bytes_(bytes), base_(base) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  std::string_view bytes_;
  std::int64_t base_;
  std::int64_t position_ = 0;
};

// The bytes from `begin` to `end` of another stream, read ahead in blocks
// of 64 KiB; positions are the other stream's, and reads end at `end`.
// Raises EReadError "Stream read error" when the other stream ends first.
class StreamWindow : public ByteStream {
 public:
  StreamWindow(ByteStream& stream, std::uint64_t begin, std::uint64_t end);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  static constexpr std::size_t kBlockSize = 65536;
  void Refill();

  ByteStream& stream_;
  std::uint64_t end_;
  std::uint64_t position_;
  std::unique_ptr<char[]> block_;
  std::uint64_t block_start_ = 0;
  std::size_t block_fill_ = 0;
};

}  // namespace quillgate
