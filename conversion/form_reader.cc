#include "conversion/form_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr unsigned char kSignature[4] = {0x54, 0x50, 0x46, 0x30};  // "TPF0"

// A declared length is read in pieces of this size at most, so that a
// length the input cannot satisfy never reserves memory up front.
constexpr std::size_t kReservePiece = 1 << 20;

std::uint32_t LittleEndian32(const unsigned char* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

std::uint64_t LittleEndian64(const unsigned char* b) {
  return std::uint64_t{LittleEndian32(b)} | std::uint64_t{LittleEndian32(b + 4)} << 32;
}

bool IsSignalingSingle(std::uint32_t bits) {
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x00400000u) == 0 &&
         (bits & 0x003FFFFFu) != 0;
}

bool IsSignalingDouble(std::uint64_t bits) {
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
         (bits & 0x0008000000000000ull) == 0 && (bits & 0x0007FFFFFFFFFFFFull) != 0;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void SkipResourceHeader(ByteStream& stream) {
  unsigned char header[80] = {};
  std::size_t read = 0;
  while (read < 79) {
    std::size_t n = stream.Read(header + read, 79 - read);
    if (n == 0) break;
    read += n;
  }
  if (header[0] != 0xFF || (header[1] | header[2] << 8) != 10) {
    throw EInvalidImage(kInvalidStreamFormat);
  }
  std::size_t name_length = 0;
  while (header[3 + name_length] != 0) ++name_length;  // header[79] stays 0
  stream.Seek(static_cast<std::int64_t>(name_length + 10) - static_cast<std::int64_t>(read),
              SeekOrigin::kCurrent);
}

bool DecodeUtf8(const unsigned char* bytes, std::size_t count, std::u16string& units) {
  units.clear();
  units.reserve(count);
  std::size_t i = 0;
  while (i < count) {
    unsigned char b = bytes[i++];
    if (b < 0x80) {
      units.push_back(b);
    } else if ((b & 0x20) == 0) {
      if (i >= count || !IsContinuation(bytes[i])) return false;
      units.push_back(static_cast<char16_t>((b & 0x1F) << 6 | (bytes[i] & 0x3F)));
      i += 1;
    } else {
      if (i + 1 >= count || !IsContinuation(bytes[i]) || !IsContinuation(bytes[i + 1])) {
        return false;
      }
      if (b >= 0xF0 && b <= 0xF4 && i + 2 < count && IsContinuation(bytes[i + 2])) {
        // A well-formed four-byte sequence is one character beyond U+FFFF:
        // keep it as a surrogate pair instead of losing the whole string.
        std::uint32_t code = std::uint32_t{b & 7u} << 18 | std::uint32_t{bytes[i] & 0x3Fu} << 12 |
                             std::uint32_t{bytes[i + 1] & 0x3Fu} << 6 | (bytes[i + 2] & 0x3Fu);
        if (code >= 0x10000 && code <= 0x10FFFF) {
          code -= 0x10000;
          units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
          i += 3;
          continue;
        }
      }
      units.push_back(
          static_cast<char16_t>((b & 0x0F) << 12 | (bytes[i] & 0x3F) << 6 | (bytes[i + 1] & 0x3F)));
      i += 2;
    }
  }
  return true;
}

FormReader::FormReader(ByteStream& input, std::size_t buffer_size)
    : input_(input), buffer_(new unsigned char[buffer_size]), size_(buffer_size) {}

FormReader::~FormReader() {
  if (fill_ > next_) {
    try {
      input_.Seek(-static_cast<std::int64_t>(fill_ - next_), SeekOrigin::kCurrent);
    } catch (...) {
      // Releasing must not fail; the stream's position is all that is lost.
    }
  }
}

void FormReader::Refill() {
  std::size_t n = input_.Read(buffer_.get(), size_);
  if (n == 0) throw EReadError(kStreamReadError);
  fill_ = n;
  next_ = 0;
}

void FormReader::ReadBytes(void* destination, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    if (next_ == fill_) Refill();
    std::size_t n = std::min(count, fill_ - next_);
    std::memcpy(out, buffer_.get() + next_, n);
    next_ += n;
    out += n;
    count -= n;
  }
}

std::string FormReader::ReadBytes(std::size_t count) {
  std::string bytes;
  bytes.reserve(std::min(count, kReservePiece));
  while (bytes.size() < count) {
    if (next_ == fill_) Refill();
    std::size_t n = std::min(count - bytes.size(), fill_ - next_);
    bytes.append(reinterpret_cast<const char*>(buffer_.get() + next_), n);
    next_ += n;
  }
  return bytes;
}

void FormReader::SkipBytes(std::int64_t count) {
  while (count > 0) {
    if (next_ == fill_) Refill();
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(fill_ - next_)));
    next_ += n;
    count -= static_cast<std::int64_t>(n);
  }
}

std::int32_t FormReader::ReadInt32() {
  unsigned char b[4];
  ReadBytes(b, 4);
  return static_cast<std::int32_t>(LittleEndian32(b));
}

std::int64_t FormReader::ReadInt64() {
  unsigned char b[8];
  ReadBytes(b, 8);
  return static_cast<std::int64_t>(LittleEndian64(b));
}

std::int32_t FormReader::ReadLength() {
  std::int32_t length = ReadInt32();
  // A negative length is outside the format; nothing is read for it.
  if (length < 0) throw EReadError(kNegativeLength);
  return length;
}

void FormReader::FailInvalidValue() { throw EReadError(kInvalidPropertyValue); }

void FormReader::ExpectSignature() {
  unsigned char b[4];
  ReadBytes(b, 4);
  if (std::memcmp(b, kSignature, 4) != 0) throw EReadError(kInvalidStreamFormat);
}

FormReader::ObjectPrefix FormReader::ReadObjectPrefix() {
  ObjectPrefix prefix;
  std::uint8_t b = PeekTag();
  if ((b & 0xF0) == 0xF0) {
    ++next_;
    prefix.flags = b & 0x0F;
    if (prefix.flags & kChildPositionFlag) prefix.child_position = ReadIntegerValue();
  }
  return prefix;
}

std::string_view FormReader::ReadShortStringView() {
  std::size_t n = ReadByte();
  if (n <= fill_ - next_) {
    std::string_view view(reinterpret_cast<const char*>(buffer_.get() + next_), n);
    next_ += n;
    return view;
  }
  name_.resize(n);
  ReadBytes(name_.data(), n);
  return name_;
}

std::string FormReader::ReadShortString() { return std::string(ReadShortStringView()); }

void FormReader::ExpectTag(std::uint8_t tag) {
  if (TakeTag() == tag) return;
  --next_;
  SkipValue(0);
  FailInvalidValue();
}

std::int32_t FormReader::ReadIntegerPayload(std::uint8_t tag) {
  switch (tag) {
    case Int8Tag:
      return static_cast<std::int8_t>(ReadByte());
    case Int16Tag: {
      unsigned char b[2];
      ReadBytes(b, 2);
      return static_cast<std::int16_t>(b[0] | b[1] << 8);
    }
    default:
      return ReadInt32();
  }
}

std::int32_t FormReader::ReadIntegerValue() {
  std::uint8_t tag = TakeTag();
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return ReadIntegerPayload(tag);
}

Extended80 FormReader::ReadExtendedValue() {
  std::uint8_t tag = TakeTag();
  if (tag == ExtendedTag) {
    unsigned char b[10];
    ReadBytes(b, 10);
    return Extended80::FromBytes(b);
  }
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return Extended80::FromInt64(ReadIntegerPayload(tag));
}

float FormReader::ReadSingleValue() {
  std::uint8_t tag = TakeTag();
  if (tag == SingleTag) {
    unsigned char b[4];
    ReadBytes(b, 4);
    std::uint32_t bits = LittleEndian32(b);
    if (IsSignalingSingle(bits)) throw EInvalidOp();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return static_cast<float>(ReadIntegerPayload(tag));  // nearest single, ties to even
}

std::int64_t FormReader::ReadCurrencyValue() {
  std::uint8_t tag = TakeTag();
  if (tag == CurrencyTag) return ReadInt64();
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return std::int64_t{ReadIntegerPayload(tag)} * 10000;
}

double FormReader::ReadDateValue() {
  std::uint8_t tag = TakeTag();
  if (tag == DateTag) {
    unsigned char b[8];
    ReadBytes(b, 8);
    std::uint64_t bits = LittleEndian64(b);
    if (IsSignalingDouble(bits)) throw EInvalidOp();
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return ReadIntegerPayload(tag);
}

std::int64_t FormReader::ReadInt64Value() {
  std::uint8_t tag = TakeTag();
  if (tag == Int64Tag) return ReadInt64();
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return ReadIntegerPayload(tag);
}

void FormReader::ReadStringValue(std::string& out) {
  std::uint8_t tag = TakeTag();
  switch (tag) {
    case ShortStringTag: {
      std::size_t n = ReadByte();
      out.resize(n);
      ReadBytes(out.data(), n);
      return;
    }
    case LongStringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      if (n <= fill_ - next_) {
        out.assign(reinterpret_cast<const char*>(buffer_.get() + next_), n);
        next_ += n;
      } else {
        out = ReadBytes(n);
      }
      return;
    }
    case WideStringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      if (n == 0) {
        out.clear();
        return;
      }
      raw_ = ReadBytes(2 * n);
      units_.resize(n);
      const auto* bytes = reinterpret_cast<const unsigned char*>(raw_.data());
      for (std::size_t k = 0; k < n; ++k) {
        units_[k] = static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
      }
      out = WideToAnsi(units_.data(), static_cast<std::ptrdiff_t>(n), &lost_characters_);
      return;
    }
    case Utf8StringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      raw_ = ReadBytes(n);
      if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(raw_.data()), n, units_)) {
        out.clear();  // malformed UTF-8 reads as the empty string
        return;
      }
      out = WideToAnsi(units_.data(), static_cast<std::ptrdiff_t>(units_.size()),
                       &lost_characters_);
      return;
    }
    default:
      FailInvalidValue();
  }
}

std::string FormReader::ReadStringValue() {
  std::string result;
  ReadStringValue(result);
  return result;
}

std::string FormReader::ReadIdentValue() {
  std::uint8_t tag = TakeTag();
  switch (tag & 0x7F) {
    case EndTag:
      return "Null";
    case IdentTag:
      return ReadShortString();
    case FalseTag:
      return "False";
    case TrueTag:
      return "True";
    case NilTag:
      return "nil";
    default:
      FailInvalidValue();
  }
}

void FormReader::SkipValue(int nesting) {
  if (nesting > kMaxNesting) throw EReadError(kNestingTooDeep);
  std::uint8_t tag = TakeTag();
  switch (tag & 0x7F) {
    case ListTag:
      while (!AtListEnd()) SkipValue(nesting + 1);
      TakeListEnd();
      return;
    case Int8Tag:
      SkipBytes(1);
      return;
    case Int16Tag:
      SkipBytes(2);
      return;
    case Int32Tag:
    case SingleTag:
      SkipBytes(4);
      return;
    case ExtendedTag:
      SkipBytes(10);
      return;
    case CurrencyTag:
    case DateTag:
    case Int64Tag:
      SkipBytes(8);
      return;
    case ShortStringTag:
    case IdentTag:
      SkipBytes(ReadByte());
      return;
    case BinaryTag:
    case LongStringTag:
    case Utf8StringTag:
      SkipBytes(ReadInt32());  // nothing for a count of 0 or less
      return;
    case WideStringTag: {
      // The byte count is taken as a 32-bit number with wrap-around.
      auto bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadInt32()) * 2u);
      SkipBytes(bytes);
      return;
    }
    case SetTag:
      for (std::size_t n = ReadByte(); n != 0; n = ReadByte()) SkipBytes(n);
      return;
    case CollectionTag:
      while (!AtListEnd()) {
        std::uint8_t next = PeekTag();
        if (next >= Int8Tag && next <= Int32Tag) SkipValue(nesting + 1);
        TakeTag();  // the item's list tag, unchecked
        while (!AtListEnd()) {
          SkipBytes(ReadByte());
          SkipValue(nesting + 1);
        }
        TakeListEnd();
      }
      TakeListEnd();
      return;
    default:  // 0, 8, 9, 13 and the undefined tags carry nothing
      return;
  }
}

}  // namespace quillgate
