/*
 * Reads a binary form stream through a buffer filled ahead of use. The bytes from next_ up to
 * fill_ are read but not yet used; reads take from there and call Refill when the two meet. A
 * value is a tag and its payload: the typed methods take the tag, check it and read what it calls
 * for, while SkipValue passes over a value whatever its type. Strings come back as views into the
 * buffer or into a member string, so a view must be used or copied before the next read.
 */
#include "conversion/form_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr unsigned char kSignature[4] = {0x54, 0x50, 0x46, 0x30};  // "TPF0"

// A declared length is read in pieces of this size at most, so that a
// length the input cannot satisfy never reserves memory up front.
constexpr std::size_t kReservePiece = 1 << 20;

// True when no byte of `bytes` is above 0x7F, eight at a time.
bool IsAscii(const unsigned char* bytes, std::size_t count) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, since `bytes` may have no alignment.
    std::memcpy(&word, bytes + i, 8);
    if (word & kHighBits) return false;
  }
  for (; i < count; ++i) {
    if (bytes[i] & 0x80) return false;
  }
  return true;
}

// Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Leaves the stream at the signature. The name's length is not known beforehand, so a block large
// enough for the header is read and the surplus given back.
void SkipResourceHeader(ByteStream& stream) {
  unsigned char header[80] = {};
  std::size_t read = 0;
  // Read may return less than asked, so it is repeated until the block is full or the input ends.
  // After a short input the rest of the header is still zeros, so an empty stream fails the check
  // below.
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
  // The header is the name and 10 bytes more. For "TFORM1" that is 16, and after a full read of 79
  // bytes the stream moves by 16 - 79 = -63.
  stream.Seek(static_cast<std::int64_t>(name_length + 10) - static_cast<std::int64_t>(read),
              SeekOrigin::kCurrent);
}

// Turns UTF-8 into UTF-16 units. On false the contents of `units` are unfinished and must not be
// used.
bool DecodeUtf8(const unsigned char* bytes, std::size_t count, std::u16string& units) {
  units.resize(count);  // never more units than bytes
  char16_t* out = units.data();
  std::size_t i = 0;
  while (i < count) {
    unsigned char b = bytes[i++];
    if (b < 0x80) {
      *out++ = b;
    } else if ((b & 0x20) == 0) {
      // C3 A9 gives 3 << 6 | 0x29 = 0xE9. The count is tested first, so a sequence cut off by the
      // end is refused without reading past it.
      if (i >= count || !IsContinuation(bytes[i])) return false;
      *out++ = static_cast<char16_t>((b & 0x1F) << 6 | (bytes[i] & 0x3F));
      i += 1;
    } else {
      // Two more bytes are needed here: E2 82 AC gives 0x20AC.
      if (i + 1 >= count || !IsContinuation(bytes[i]) || !IsContinuation(bytes[i + 1])) {
        return false;
      }
      if (b >= 0xF0 && b <= 0xF4 && i + 2 < count && IsContinuation(bytes[i + 2])) {
        // A well-formed four-byte sequence is one character beyond U+FFFF:
        // keep it as a surrogate pair instead of losing the whole string.
        std::uint32_t code = std::uint32_t{b & 7u} << 18 | std::uint32_t{bytes[i] & 0x3Fu} << 12 |
                             std::uint32_t{bytes[i + 1] & 0x3Fu} << 6 | (bytes[i + 2] & 0x3Fu);
        if (code >= 0x10000 && code <= 0x10FFFF) {
          // F0 9F 98 80 is 0x1F600; less 0x10000 it is 0xF600, which splits into D83D and DE00.
          // Four bytes make two units, so the output still fits.
          code -= 0x10000;
          *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
          *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
          i += 3;
          continue;
        }
      }
      *out++ = static_cast<char16_t>((b & 0x0F) << 12 | (bytes[i] & 0x3F) << 6 | (bytes[i + 1] & 0x3F));
      i += 2;
    }
  }
  units.resize(static_cast<std::size_t>(out - units.data()));
  return true;
}

// The buffer has kOverRead bytes beyond size_, set to zero here and not filled by Refill. decoder_
// is made for UTF-8 alone, and a null decoder_ is how the string methods know that they give ANSI
// text. The input is held by reference and must outlive the reader.
FormReader::FormReader(ByteStream& input, std::size_t buffer_size, TextEncoding strings)
    : input_(input), buffer_(new unsigned char[buffer_size + kOverRead]()), size_(buffer_size) {
  if (IsUtf8(strings)) {
    decode_names_ = true;
    decoder_ = std::make_unique<AnsiToUtf8>();
  }
}

// Gives back the bytes read ahead but not used, so that whoever reads the stream next goes on
// right after the last value taken.
FormReader::~FormReader() {
  if (fill_ > next_) {
    try {
      input_.Seek(-static_cast<std::int64_t>(fill_ - next_), SeekOrigin::kCurrent);
    } catch (...) {
      // Releasing must not fail; the stream's position is all that is lost.
    }
  }
}

// The input stands at the end of the buffer, so the unread bytes are subtracted: with 4096 bytes
// read from the start and 100 of them used, the offset is 100.
std::int64_t FormReader::Offset() const {
  return input_.Seek(0, SeekOrigin::kCurrent) - static_cast<std::int64_t>(fill_ - next_);
}

// Replaces the whole buffer, so it may be called only when next_ has reached fill_; unread bytes
// would be lost. An input at its end raises EReadError, which is how a truncated form shows itself
// in all the reads that come here.
void FormReader::Refill() {
  const auto name = reinterpret_cast<std::uintptr_t>(property_name_.data());
  const auto buffer = reinterpret_cast<std::uintptr_t>(buffer_.get());
  // The last property name may be a view into the buffer about to be overwritten, so it is moved
  // to a string of its own first. Once there it lies outside the buffer, and later refills leave
  // it alone. The addresses are compared as integers because ordering unrelated pointers is not
  // defined.
  if (name >= buffer && name < buffer + size_) {
    property_name_copy_.assign(property_name_);
    property_name_ = property_name_copy_;
  }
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

void FormReader::ReadBytesInto(std::string& out, std::size_t count) {
  out.clear();
  // With a declared length of two billion and ten bytes left, this reserves 1 MiB and the loop
  // then ends in EReadError.
  out.reserve(std::min(count, kReservePiece));
  while (out.size() < count) {
    if (next_ == fill_) Refill();
    std::size_t n = std::min(count - out.size(), fill_ - next_);
    out.append(reinterpret_cast<const char*>(buffer_.get() + next_), n);
    next_ += n;
  }
}

// Gives the payload without copying when the buffer holds it whole, otherwise gathers it in raw_.
// The pointer is good until the next refill or the next call.
const unsigned char* FormReader::PayloadBytes(std::size_t count) {
  if (count <= fill_ - next_) {
    const unsigned char* bytes = buffer_.get() + next_;
    next_ += count;
    return bytes;
  }
  ReadBytesInto(raw_, count);
  return reinterpret_cast<const unsigned char*>(raw_.data());
}

// Reads through the bytes instead of seeking, so a count beyond the end of the input raises
// EReadError. A count of zero or less skips nothing.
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
  std::uint8_t b = PeekByte();
  // Without the F nibble the byte is the length of the class name and stays unread for the caller.
  if ((b & 0xF0) == 0xF0) {
    ++next_;
    prefix.flags = b & 0x0F;
    if (prefix.flags & kChildPositionFlag) prefix.child_position = ReadIntegerValue();
  }
  return prefix;
}

// The view points into the buffer when the string lies there whole, otherwise into name_. ASCII
// names are returned undecoded, as they are the same bytes in UTF-8.
std::string_view FormReader::ReadShortStringSlow() {
  std::size_t n = ReadByte();
  std::string_view bytes;
  if (n <= fill_ - next_) {
    bytes = std::string_view(reinterpret_cast<const char*>(buffer_.get() + next_), n);
    next_ += n;
  } else {
    name_.resize(n);
    ReadBytes(name_.data(), n);
    bytes = name_;
  }
  if (!decode_names_ || IsAscii(reinterpret_cast<const unsigned char*>(bytes.data()), n)) {
    return bytes;
  }
  // Decoded into a separate string because `bytes` may itself be a view of name_, which must stay
  // intact until Append is done.
  std::string decoded;
  decoder_->Append(bytes, decoded);
  name_ = std::move(decoded);
  return name_;
}

std::string FormReader::ReadShortString() { return std::string(ReadShortStringView()); }

// Skips the value before raising, so that the reader stands behind it when the error arrives.
// Skipping can raise its own EReadError if the input ends first.
void FormReader::FailExpectedTag() {
  SkipValue(0);
  FailInvalidValue();
}

// Widens with the sign: the byte FF gives -1, and FE FF gives -2. Callers must have checked the
// tag, since whatever is not Int8Tag or Int16Tag is read as 32 bits.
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

std::int32_t FormReader::ReadIntegerValueSlow() {
  std::uint8_t tag = TakeTag();
  // The range test stands for the three integer tags, which follow one another; a 64-bit integer
  // is refused here.
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return ReadIntegerPayload(tag);
}

// Takes an integer as well as an extended value, as do the single, currency and date methods
// below: a whole number may be stored as an integer.
Extended80 FormReader::ReadExtendedValueSlow() {
  std::uint8_t tag = TakeTag();
  if (tag == ExtendedTag) {
    unsigned char b[10];
    ReadBytes(b, 10);
    return Extended80::FromBytes(b);
  }
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return Extended80::FromInt64(ReadIntegerPayload(tag));
}

float FormReader::ReadSingleValueSlow() {
  std::uint8_t tag = TakeTag();
  if (tag == SingleTag) {
    unsigned char b[4];
    ReadBytes(b, 4);
    std::uint32_t bits = LittleEndian32(b);
    // Tested on the raw bits, before a float is made of them, because loading a signaling NaN into
    // a floating-point register may already change it.
    if (IsSignalingSingle(bits)) throw EInvalidOp();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  return static_cast<float>(ReadIntegerPayload(tag));  // nearest single, ties to even
}

std::int64_t FormReader::ReadCurrencyValueSlow() {
  std::uint8_t tag = TakeTag();
  if (tag == CurrencyTag) return ReadInt64();
  if (tag < Int8Tag || tag > Int32Tag) FailInvalidValue();
  // A currency counts ten-thousandths, so an integer 5 becomes 50000. The widening comes before
  // the multiplication, which would overflow 32 bits from 214749 on.
  return std::int64_t{ReadIntegerPayload(tag)} * 10000;
}

double FormReader::ReadDateValueSlow() {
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

// Without a decoder, or when the bytes are ASCII, the caller's bytes are returned as they are;
// otherwise the UTF-8 text is built in text_.
std::string_view FormReader::GiveAnsi(const unsigned char* bytes, std::size_t count) {
  const std::string_view ansi(reinterpret_cast<const char*>(bytes), count);
  if (!decoder_ || IsAscii(bytes, count)) return ansi;
  text_.clear();
  decoder_->Append(ansi, text_);
  return text_;
}

// The ANSI branch alone passes lost_characters_, since UTF-8 has room for characters that a code
// page lacks.
std::string_view FormReader::GiveWide(const char16_t* units, std::size_t count) {
  if (decoder_) {
    text_.clear();
    AppendUtf16AsUtf8(units, count, text_);
  } else {
    WideToAnsi(units, static_cast<std::ptrdiff_t>(count), text_, &lost_characters_);
  }
  return text_;
}

// Reads a string of any of the four kinds into the reader's encoding. The result may lie in the
// buffer, raw_ or text_, so the next read can invalidate it.
std::string_view FormReader::ReadStringValueView() {
  std::uint8_t tag = TakeTag();
  switch (tag) {
    case ShortStringTag: {
      std::size_t n = ReadByte();
      return GiveAnsi(PayloadBytes(n), n);
    }
    case LongStringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      return GiveAnsi(PayloadBytes(n), n);
    }
    // The length counts 16-bit units, so twice as many bytes are read. The units are put together
    // byte by byte, low byte first, whatever the alignment or the machine's byte order.
    case WideStringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      const unsigned char* bytes = PayloadBytes(2 * n);
      units_.resize(n);
      char16_t ascii = 0;  // the bits of all units above 0x7F
      for (std::size_t k = 0; k < n; ++k) {
        units_[k] = static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
        ascii |= units_[k];
      }
      // A single unit above 0x7F leaves a high bit in the combined value: 0x41 | 0xE9 is 0xE9, and
      // the string takes the longer way.
      if (ascii < 0x80) {
        // The same bytes in every code page and in UTF-8.
        text_.resize(n);
        for (std::size_t k = 0; k < n; ++k) text_[k] = static_cast<char>(units_[k]);
        return text_;
      }
      return GiveWide(units_.data(), n);
    }
    case Utf8StringTag: {
      std::size_t n = static_cast<std::size_t>(ReadLength());
      const unsigned char* bytes = PayloadBytes(n);
      if (IsAscii(bytes, n)) return std::string_view(reinterpret_cast<const char*>(bytes), n);
      if (!DecodeUtf8(bytes, n, units_)) return {};  // malformed UTF-8 reads as the empty string
      return GiveWide(units_.data(), units_.size());
    }
    default:
      FailInvalidValue();
  }
}

std::string FormReader::ReadStringValue() { return std::string(ReadStringValueView()); }

// The constant tags carry no payload and give fixed words; after IdentTag the name follows as a
// short string.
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

// Passes over one value with all it contains. `nesting` is the depth reached so far, raised for
// each inner value, so that deeply nested input ends in EReadError and not in an exhausted stack.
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
      // A count of 3 skips 6 bytes; 0x40000000 doubles to 0x80000000, which is negative as a
      // signed number and skips nothing.
      SkipBytes(bytes);
      return;
    }
    case SetTag:
      // The elements are short strings, and a length of zero ends the set.
      for (std::size_t n = ReadByte(); n != 0; n = ReadByte()) SkipBytes(n);
      return;
    case CollectionTag:
      while (!AtListEnd()) {
        std::uint8_t next = PeekTag();
        // An item may begin with an integer, its order value, which is skipped before the list
        // tag.
        if (next >= Int8Tag && next <= Int32Tag) SkipValue(nesting + 1);
        TakeTag();  // the item's list tag, unchecked
        while (!AtListEnd()) {
          // The property's name, a length byte and its characters, is passed over without
          // decoding; its value follows.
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
