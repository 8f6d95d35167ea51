// The pull reader over a binary form stream: one item per call (a tag, a
// name, a typed value or raw bytes), every failure an error of a fixed kind.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversion/extended80.h"
#include "conversion/text_encoding.h"
#include "platform/ansi_to_utf8.h"
#include "platform/byte_stream.h"

namespace quillgate {

enum ValueTag : std::uint8_t {
  EndTag = 0,
  ListTag = 1,
  Int8Tag = 2,
  Int16Tag = 3,
  Int32Tag = 4,
  ExtendedTag = 5,
  ShortStringTag = 6,
  IdentTag = 7,
  FalseTag = 8,
  TrueTag = 9,
  BinaryTag = 10,
  SetTag = 11,
  LongStringTag = 12,
  NilTag = 13,
  CollectionTag = 14,
  SingleTag = 15,
  CurrencyTag = 16,
  DateTag = 17,
  WideStringTag = 18,
  Int64Tag = 19,
  Utf8StringTag = 20,
};

// Object prefix flags.
inline constexpr int kInheritedFlag = 1;
inline constexpr int kChildPositionFlag = 2;
inline constexpr int kInlineFlag = 4;

// Lists, collections and objects nested deeper than this end the conversion
// with an EReadError; no real form comes near it, and it keeps a hostile file
// from exhausting the stack.
inline constexpr int kMaxNesting = 1024;
inline constexpr const char kNestingTooDeep[] = "Nesting too deep";
inline constexpr const char kNegativeLength[] = "Invalid property value";

// Checks the 16-bit resource header before the form stream and leaves
// `stream` at the signature. Raises EInvalidImage "Invalid stream format"
// unless the stream starts with 0xFF and the 16-bit type 10.
void SkipResourceHeader(ByteStream& stream);

// Lenient UTF-8 decoding to UTF-16 units; false when a continuation byte is
// missing. Bit 0x40 of a lead byte is not looked at, overlong forms and
// encoded surrogates are accepted, and a well-formed four-byte sequence gives
// a surrogate pair:
//   41 C3 A9 -> 0041 00E9;  C0 80 -> 0000;  41 80 42 -> false
//   F0 9F 98 80 -> D83D DE00
bool DecodeUtf8(const unsigned char* bytes, std::size_t count, std::u16string& units);

// Reads values straight from its buffer while they lie whole in it; only a
// refill calls the input stream.
class FormReader {
 public:
  // `strings` is the encoding of the strings, names and identifiers it
  // gives: the ANSI code page, or UTF-8 (8-bit ones decoded from the code
  // page).
  FormReader(ByteStream& input, std::size_t buffer_size,
             TextEncoding strings = TextEncoding::kAnsi);
  // Moves the input back past the read-ahead that was not consumed.
  ~FormReader();
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;

  struct ObjectPrefix {
    int flags = 0;
    std::int32_t child_position = 0;
  };

  void ExpectSignature();
  ObjectPrefix ReadObjectPrefix();
  std::string ReadShortString();
  // ReadShortStringView for a property's name, which stays readable through
  // PropertyName until the next one, refills included: the reader copies it
  // out of its buffer only when a refill comes before the next name.
  std::string_view ReadPropertyName() {
    property_name_ = ReadShortStringView();
    if (property_name_.data() == name_.data()) {
      // In the scratch of the slow path, which the next short string reuses.
      property_name_copy_.assign(property_name_);
      property_name_ = property_name_copy_;
    }
    return property_name_;
  }
  std::string_view PropertyName() const { return property_name_; }
  // PropertyName becomes empty: an object's header comes next.
  void ForgetPropertyName() { property_name_ = {}; }
  // The offset in the input of the next byte not yet consumed.
  std::int64_t Offset() const;
  // ReadPropertyName when the name lies whole in the buffer and names are
  // given as they are (UnreadCount() > 1 + Unread()[0], GivesRawBytes()).
  std::string_view TakeBufferedPropertyName() {
    const std::size_t n = buffer_[next_];
    property_name_ = std::string_view(reinterpret_cast<const char*>(&buffer_[next_ + 1]), n);
    next_ += n + 1;
    return property_name_;
  }

  // The unread bytes of the buffer, for a caller that takes a whole value
  // from them at once and then Skips it; Refill comes only through the
  // other reads.
  const unsigned char* Unread() const { return &buffer_[next_]; }
  std::size_t UnreadCount() const { return fill_ - next_; }
  void Skip(std::size_t count) { next_ += count; }
  // Whether names and 8-bit strings are given as they are (not decoded).
  bool GivesRawBytes() const { return !decode_names_; }

  // Bytes past the end of every view of the reader's buffer that may be
  // read (not used): a short token is copied in one fixed-size piece.
  static constexpr std::size_t kOverRead = 32;
  // Whether `bytes` lies in the reader's buffer, so that kOverRead bytes
  // past its end may be read.
  bool InBuffer(const char* bytes) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    return p >= buffer_.get() && p <= buffer_.get() + size_;
  }

  // The same without a copy: the view stays valid until the next read.
  std::string_view ReadShortStringView() {
    if (next_ < fill_ && !decode_names_) {
      const std::size_t n = buffer_[next_];
      if (n < fill_ - next_) {
        std::string_view view(reinterpret_cast<const char*>(&buffer_[next_ + 1]), n);
        next_ += n + 1;
        return view;
      }
    }
    return ReadShortStringSlow();
  }

  // The tag byte of the next value, whatever it is, without consuming it.
  std::uint8_t PeekTag() { return PeekByte(); }
  // Consumes the tag byte of a value unchecked: where the caller has looked
  // at it with PeekTag, or opens a list, set, collection or binary value.
  std::uint8_t TakeTag() { return ReadByte(); }
  void ExpectTag(std::uint8_t tag) {
    if (PeekTag() == tag) {
      ++next_;
      return;
    }
    FailExpectedTag();
  }
  bool AtListEnd() { return PeekTag() == EndTag; }
  void TakeListEnd() { ExpectTag(EndTag); }

  void ReadBytes(void* destination, std::size_t count);
  // `count` bytes: a view of the buffer when they lie whole in it, else a
  // copy in `scratch`, which has room for them. Valid until the next read.
  const unsigned char* ReadBytesView(unsigned char* scratch, std::size_t count) {
    if (count <= fill_ - next_) {
      const unsigned char* bytes = &buffer_[next_];
      next_ += count;
      return bytes;
    }
    ReadBytes(scratch, count);
    return scratch;
  }

  std::int32_t ReadIntegerValue() {
    if (fill_ - next_ >= 5) {
      const unsigned char* p = &buffer_[next_];
      switch (p[0]) {
        case Int8Tag:
          next_ += 2;
          return static_cast<std::int8_t>(p[1]);
        case Int16Tag:
          next_ += 3;
          return static_cast<std::int16_t>(p[1] | p[2] << 8);
        case Int32Tag:
          next_ += 5;
          return static_cast<std::int32_t>(LittleEndian32(p + 1));
      }
    }
    return ReadIntegerValueSlow();
  }
  Extended80 ReadExtendedValue() {
    if (fill_ - next_ >= 11 && buffer_[next_] == ExtendedTag) {
      next_ += 11;
      return Extended80::FromBytes(&buffer_[next_ - 10]);
    }
    return ReadExtendedValueSlow();
  }
  float ReadSingleValue() {
    if (fill_ - next_ >= 5 && buffer_[next_] == SingleTag) {
      const std::uint32_t bits = LittleEndian32(&buffer_[next_ + 1]);
      if (!IsSignalingSingle(bits)) {
        next_ += 5;
        return std::bit_cast<float>(bits);
      }
    }
    return ReadSingleValueSlow();
  }
  std::int64_t ReadCurrencyValue() {
    if (fill_ - next_ >= 9 && buffer_[next_] == CurrencyTag) {
      next_ += 9;
      return static_cast<std::int64_t>(LittleEndian64(&buffer_[next_ - 8]));
    }
    return ReadCurrencyValueSlow();
  }
  double ReadDateValue() {
    if (fill_ - next_ >= 9 && buffer_[next_] == DateTag) {
      const std::uint64_t bits = LittleEndian64(&buffer_[next_ + 1]);
      if (!IsSignalingDouble(bits)) {
        next_ += 9;
        return std::bit_cast<double>(bits);
      }
    }
    return ReadDateValueSlow();
  }
  std::int64_t ReadInt64Value();
  std::string ReadStringValue();
  // The same without a copy where none is needed (the writer's hot path):
  // the view stays valid until the next read.
  std::string_view ReadStringValueView();
  std::string ReadIdentValue();

  // Characters of wide and UTF-8 strings that the code page could not
  // hold: each was given as the code page's "?" or as a closest fit (a
  // character that looks like it), and either way it does not come back
  // from the text.
  std::size_t LostCharacters() const { return lost_characters_; }

  static std::uint32_t LittleEndian32(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  static std::uint64_t LittleEndian64(const unsigned char* b) {
    return std::uint64_t{LittleEndian32(b)} | std::uint64_t{LittleEndian32(b + 4)} << 32;
  }
  static bool IsSignalingSingle(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x00400000u) == 0 &&
           (bits & 0x003FFFFFu) != 0;
  }
  static bool IsSignalingDouble(std::uint64_t bits) {
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
           (bits & 0x0008000000000000ull) == 0 && (bits & 0x0007FFFFFFFFFFFFull) != 0;
  }

 private:
  void Refill();
  std::string_view ReadShortStringSlow();
  // ExpectTag's mismatch: skips the value there, then fails.
  [[noreturn]] void FailExpectedTag();
  std::int32_t ReadIntegerValueSlow();
  Extended80 ReadExtendedValueSlow();
  float ReadSingleValueSlow();
  std::int64_t ReadCurrencyValueSlow();
  double ReadDateValueSlow();
  // The payload of a value whose tag has been consumed, `count` bytes: a
  // view of the buffer when it lies whole there, else a copy in raw_.
  const unsigned char* PayloadBytes(std::size_t count);
  // Replaces `out` with `count` bytes, growing it as they arrive, so that a
  // declared length the input cannot satisfy reserves no memory up front.
  void ReadBytesInto(std::string& out, std::size_t count);
  // `count` bytes of ANSI text as this reader gives strings.
  std::string_view GiveAnsi(const unsigned char* bytes, std::size_t count);
  // UTF-16 code units as this reader gives strings.
  std::string_view GiveWide(const char16_t* units, std::size_t count);
  // A byte that is not a value's tag: a length, a payload byte, an object's
  // prefix.
  std::uint8_t PeekByte() {
    if (next_ == fill_) Refill();
    return buffer_[next_];
  }
  std::uint8_t ReadByte() {
    if (next_ == fill_) Refill();
    return buffer_[next_++];
  }
  std::int32_t ReadInt32();
  std::int64_t ReadInt64();
  // Reads the payload of an integer tag (2, 3, 4) that has been consumed.
  std::int32_t ReadIntegerPayload(std::uint8_t tag);
  std::int32_t ReadLength();
  void SkipValue(int nesting);
  void SkipBytes(std::int64_t count);
  [[noreturn]] void FailInvalidValue();

  ByteStream& input_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t size_;
  std::size_t fill_ = 0;
  std::size_t next_ = 0;
  std::size_t lost_characters_ = 0;
  std::u16string units_;  // scratch for wide and UTF-8 strings
  std::string raw_;       // scratch for payloads that cross a refill
  std::string text_;      // scratch for converted strings
  std::string name_;      // scratch for short strings that cross a refill or are decoded
  std::string_view property_name_;  // in the buffer or in property_name_copy_
  std::string property_name_copy_;
  bool decode_names_ = false;
  std::unique_ptr<AnsiToUtf8> decoder_;  // for the UTF-8 encoding only
};

}  // namespace quillgate
