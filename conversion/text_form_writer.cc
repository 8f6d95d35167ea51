#include "conversion/text_form_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/form_reader.h"
#include "conversion/number_format.h"
#include "platform/code_page.h"
#include "platform/decimal_separator.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr std::size_t kReadAhead = 4096;
constexpr std::size_t kStringLine = 64;   // bytes of a string per line
constexpr std::int32_t kBinaryLine = 32;  // bytes of binary data per line

// The digits of 0 to 999, then their count in the last byte.
constexpr std::array<std::array<char, 4>, 1000> kSmallNumbers = [] {
  std::array<std::array<char, 4>, 1000> numbers{};
  for (int n = 0; n < 1000; ++n) {
    auto& text = numbers[static_cast<std::size_t>(n)];
    const int count = n < 10 ? 1 : n < 100 ? 2 : 3;
    for (int i = count - 1, rest = n; i >= 0; --i, rest /= 10) {
      text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    }
    text[3] = static_cast<char>(count);
  }
  return numbers;
}();

// Bytes that a string writes between apostrophes; the others (control bytes
// and the apostrophe itself) are written as "#n".
constexpr std::array<bool, 256> kLiteral = [] {
  std::array<bool, 256> literal{};
  for (int c = 32; c < 256; ++c) literal[c] = c != '\'';
  return literal;
}();

// How many of the `count` bytes from `bytes` on are literal, up to the first
// that is not. Eight bytes at a time where the words are little-endian: in
// each test the lowest flagged byte is exact, and that is the one taken.
std::size_t LiteralRun(const unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      const std::uint64_t apostrophes = word ^ (kOnes * '\'');
      const std::uint64_t controls = (word - kOnes * 32) & ~word & kHigh;
      const std::uint64_t quotes = (apostrophes - kOnes) & ~apostrophes & kHigh;
      if ((controls | quotes) != 0) return i + std::countr_zero(controls | quotes) / 8;
    }
  }
  while (i < count && kLiteral[bytes[i]]) ++i;
  return i;
}

// WriteInteger with coordinates, sizes and indexes, most integers of a
// form, from the table.
char* WriteNumber(char* out, std::int64_t value) {
  if (static_cast<std::uint64_t>(value) < kSmallNumbers.size()) {
    const std::array<char, 4>& text = kSmallNumbers[static_cast<std::size_t>(value)];
    std::memcpy(out, text.data(), 4);
    return out + text[3];
  }
  return WriteInteger(out, value);
}

// LiteralRun for bytes that may be read up to seven past `count`: whole
// words only, and no byte loop for the short strings of most properties.
std::size_t PaddedLiteralRun(const unsigned char* bytes, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    for (std::size_t i = 0; i < count; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      const std::uint64_t apostrophes = word ^ (kOnes * '\'');
      const std::uint64_t controls = (word - kOnes * 32) & ~word & kHigh;
      const std::uint64_t quotes = (apostrophes - kOnes) & ~apostrophes & kHigh;
      if ((controls | quotes) != 0) {
        return std::min(count, i + std::countr_zero(controls | quotes) / 8);
      }
    }
    return count;
  } else {
    return LiteralRun(bytes, count);
  }
}

// Copies `n` bytes and gives the end of the copy. Most tokens are a few
// bytes long: fixed-size copies beat a call to memcpy.
inline char* Copy(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// The text of each kind of value, one writer per kind, which both ways of
// writing a value call: WriteSimpleValue with what it decodes from the
// reader's buffer, EmitValue with what the reader's typed reads give. So
// the two cannot come to write a value differently (and
// WriterTest.BothWaysOfWritingAValueAgree runs every tag through both).
// Each writes at `p`, where the writer's buffer has room (kSpare), and
// gives the end of what it wrote; integers are WriteNumber's. `padded`:
// the bytes lie in the reader's buffer, which may be read
// FormReader::kOverRead bytes past them, so that a short run of them is
// copied in one fixed-size piece.

// "False" or "True".
inline char* WriteBoolean(char* p, bool value) {
  if (value) {
    std::memcpy(p, "True", 4);
    return p + 4;
  }
  std::memcpy(p, "False", 5);
  return p + 5;
}

// Bytes of the input as they are stored: an identifier, a name, a piece of
// a string.
inline char* WriteAsStored(char* p, std::string_view bytes, bool padded) {
  if (padded && bytes.size() <= FormReader::kOverRead) {
    std::memcpy(p, bytes.data(), FormReader::kOverRead);
    return p + bytes.size();
  }
  return Copy(p, bytes.data(), bytes.size());
}

// A member of a set: ", " before every member but the first.
inline char* WriteSetMember(char* p, std::string_view name, bool first, bool padded) {
  if (!first) {
    std::memcpy(p, ", ", 2);
    p += 2;
  }
  return WriteAsStored(p, name, padded);
}

// The empty string.
inline char* WriteEmptyString(char* p) {
  std::memcpy(p, "''", 2);
  return p + 2;
}

// Bytes that are all literal (kLiteral) between apostrophes: a piece of a
// string, or a whole string that is one piece.
inline char* WriteLiteralPiece(char* p, std::string_view bytes, bool padded) {
  *p++ = '\'';
  p = WriteAsStored(p, bytes, padded);
  *p++ = '\'';
  return p;
}

// The floating values: an extended value as it is, a single, a date and a
// currency count with their suffixes.
inline char* WriteExtended(char* p, Extended80 value, char separator) {
  return WriteFloatGeneral(p, value, separator);
}
inline char* WriteSingle(char* p, float value, char separator) {
  p = WriteFloatGeneral(p, Extended80::FromSingle(value), separator);
  *p = 's';
  return p + 1;
}
inline char* WriteDate(char* p, double value, char separator) {
  p = WriteFloatGeneral(p, Extended80::FromDouble(value), separator);
  *p = 'd';
  return p + 1;
}
inline char* WriteCurrency(char* p, std::int64_t count, char separator) {
  p = WriteFloatGeneral(p, CurrencyToExtended(count), separator);
  *p = 'c';
  return p + 1;
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Answers IsTrailByte for positions that only move forward. Each query
// counts the lead bytes backwards over the bytes that came since the last
// one, eight at a time, and carries the count over when they all are: a
// long run of lead bytes (Chinese text in GBK is one) is read once, never
// once per line.
class TrailByteScanner {
 public:
  TrailByteScanner(std::string_view s, const LeadBytes& lead_bytes) : s_(s), lead_(lead_bytes) {}

  bool IsTrailByte(std::size_t i) {
    if (i < 2 || i > s_.size() || s_[i - 1] == '\0') return false;
    if (i < position_) return quillgate::IsTrailByte(s_, i, lead_);
    // The new bytes are S[position_] to S[i - 1], 1-based: s_[position_ - 1]
    // to s_[i - 2].
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_.data());
    std::size_t end = i - 1;  // 0-based, one past the last new byte
    const std::size_t begin = position_ - 1;
    std::size_t count = 0;
    bool broken = false;
    while (end - begin >= 8) {
      const unsigned char* b = bytes + end - 8;
      if (!(lead_[b[0]] & lead_[b[1]] & lead_[b[2]] & lead_[b[3]] & lead_[b[4]] & lead_[b[5]] &
            lead_[b[6]] & lead_[b[7]])) {
        break;
      }
      count += 8;
      end -= 8;
    }
    while (end > begin) {
      if (!lead_[bytes[end - 1]]) {
        broken = true;
        break;
      }
      ++count;
      --end;
    }
    run_ = broken ? count : run_ + count;
    position_ = i;
    return run_ % 2 == 1;
  }

 private:
  std::string_view s_;
  const LeadBytes& lead_;
  std::size_t position_ = 1;  // run_ counts the lead bytes right before it
  std::size_t run_ = 0;
};

// The state of one conversion: pulls values from the reader and writes their
// text form through the output buffer, which goes to the output stream 4096
// bytes at a time.
//
// Tokens are written straight into the buffer: it has room past its 4096
// bytes for the longest bounded token (a name, a number, a piece of a
// string), so a token needs no test before it is written, and the block is
// handed on once a token has filled it.
class TextFormWriter {
 public:
  TextFormWriter(FormReader& reader, ByteStream& output, TextEncoding encoding);
  // Does not write the buffer out: call Flush, which may raise.
  ~TextFormWriter() = default;
  TextFormWriter(const TextFormWriter&) = delete;
  TextFormWriter& operator=(const TextFormWriter&) = delete;

  // An object block: header line, properties and children one level deeper,
  // then "end".
  void EmitObject();
  // "object Name: TClass", "inherited Name: TClass [2]", "inline TClass".
  void EmitObjectHeader();
  // "Name = value" and CR LF, token by token: EmitProperties' way for a
  // line that does not lie whole in the reader's buffer.
  void EmitProperty();
  // The properties of an object or item, up to the end of their list.
  void EmitProperties();
  void EmitValue();
  // The most common values, when the reader's buffer holds them whole, at
  // `p` without a test of the block's end (kSpare holds them); gives the
  // end of what it wrote, or nullptr for any other value, which is then
  // left unread. A fast path beside EmitValue, which most lines of a form
  // take: it writes with the same writers, and BothWaysOfWritingAValueAgree
  // holds the two together.
  [[gnu::always_inline]] char* WriteSimpleValue(char* p);
  // Printable runs as literal pieces between apostrophes, control bytes and
  // the apostrophe as "#n"; a line holds at most 64 bytes of the string and
  // never ends inside a character (between the two bytes of a double-byte
  // character, or inside a UTF-8 sequence):
  //   It's<CR><LF>ok -> 'It'#39's'#13#10'ok'
  void EmitString(std::string_view s);
  // EmitString of the UTF-8 form: every byte from 32 up is literal, an
  // apostrophe written twice and counted once:
  //   It's<CR><LF>ok -> 'It''s'#13#10'ok'
  void EmitStringDoubled(std::string_view s);
  // "{0102FF}"; 32 bytes or more go 32 to a line, one level deeper.
  void EmitBinary();
  void EmitText(std::string_view text) {
    if (text.size() <= kSpare) {
      Advance(Copy(Cursor(), text.data(), text.size()));
    } else {
      EmitLongText(text);
    }
  }
  // A name or identifier of the input, in one fixed-size piece when the
  // reader's buffer holds it.
  void EmitName(std::string_view name) {
    if (IsPadded(name)) {
      Advance(WriteAsStored(Cursor(), name, true));
    } else {
      EmitText(name);
    }
  }
  void EmitIndent() {
    const std::size_t blanks = IndentBlanks();
    if (blanks <= kBlanks) {
      Advance(Blanks(Cursor(), blanks));
    } else {
      EmitDeepIndent(blanks);
    }
  }
  void EmitNewLine() {
    const std::size_t blanks = IndentBlanks();
    if (blanks + 2 <= kBlanks) {
      char* p = Blanks(Cursor(), 0);
      p[0] = '\r';
      p[1] = '\n';
      Advance(p + 2 + blanks);
    } else {
      EmitLiteral("\r\n");
      EmitDeepIndent(blanks);
    }
  }

  // Writes the buffered bytes to the output; raises EWriteError "Stream
  // write error" on a short write.
  void Flush();

  // For StringValueWriter, which writes a single value at a given depth.
  void SetDepth(int depth) { Depth = depth; }

 private:
  static constexpr std::size_t kBlockSize = 4096;
  // Room past a block: a name of 255 bytes decoded to UTF-8 and " = ", a
  // piece of a string with its apostrophes and " +", a line of binary
  // digits, a number, up to 64 blanks of indentation.
  static constexpr std::size_t kSpare = 1024;
  static constexpr std::size_t kBlanks = 64;

  char* Cursor() { return buffer_ + used_; }
  // Whether `name` is short and lies in the reader's buffer, so that it may
  // be copied in one piece of FormReader::kOverRead bytes.
  bool IsPadded(std::string_view name) const {
    return name.size() <= FormReader::kOverRead && reader_.InBuffer(name.data());
  }
  // Ends a token that was written up to `end`; a full block goes out.
  void Advance(char* end) {
    used_ = static_cast<std::size_t>(end - buffer_);
    if (used_ >= kBlockSize) HandOnBlock();
  }
  void Put(char c) {
    buffer_[used_++] = c;
    if (used_ >= kBlockSize) HandOnBlock();
  }
  template <std::size_t N>
  void EmitLiteral(const char (&text)[N]) {
    std::memcpy(Cursor(), text, N - 1);
    Advance(Cursor() + (N - 1));
  }
  // Writes `blanks` blanks at `to` when there are at most kBlanks of them.
  static char* Blanks(char* to, std::size_t blanks) {
    std::memset(to, ' ', kBlanks);
    return to + blanks;
  }
  std::size_t IndentBlanks() const { return Depth > 0 ? 2 * static_cast<std::size_t>(Depth) : 0; }
  void HandOnBlock();
  void EmitLongText(std::string_view text);
  // More than kBlanks blanks, a piece at a time.
  void EmitDeepIndent(std::size_t blanks);
  void EmitInteger(std::int64_t value) { Advance(WriteNumber(Cursor(), value)); }
  void EmitList();
  void EmitSet();
  void EmitCollection();
  // Where a full line of a string ends when position `i` (0-based, the first
  // byte of the next line) would cut a character; `piece` is where the
  // line's last literal piece began.
  std::size_t LineBreakBefore(std::size_t i, std::size_t piece, std::string_view s,
                              TrailByteScanner& trail) const;
  void EnterNesting();
  [[noreturn]] void FailUnknownTag(std::uint8_t tag);

 public:
  // Where the reader stands in the input and in the form: the byte, the
  // open objects and the property being read.
  std::string DamagePlace() const;

 private:

  FormReader& reader_;
  ByteStream& output_;
  const TextEncoding encoding_;
  std::size_t used_ = 0;  // below kBlockSize between tokens
  int Depth = 0;
  // The name (the class, for an unnamed object) of the last object whose
  // header was read: where values are read, the innermost open object's.
  const std::string& LastObjectName() const { return object_names_[open_objects_ - 1]; }
  int nesting_ = 0;
  std::vector<std::string> object_names_;  // of the open objects, outermost first
  std::size_t open_objects_ = 0;
  std::string class_name_;  // the class name of the header being written
  const LeadBytes& lead_bytes_;
  const bool has_lead_bytes_;
  const char separator_;  // the decimal separator in force, "." in a conversion
  char buffer_[kBlockSize + kSpare];
};

}  // namespace

TextFormWriter::TextFormWriter(FormReader& reader, ByteStream& output, TextEncoding encoding)
    : reader_(reader),
      output_(output),
      encoding_(encoding),
      lead_bytes_(LeadByteSet()),
      has_lead_bytes_(std::find(lead_bytes_.begin(), lead_bytes_.end(), true) != lead_bytes_.end()),
      separator_(DecimalSeparator()) {}

void TextFormWriter::HandOnBlock() {
  std::size_t written = output_.Write(buffer_, kBlockSize);
  if (written != kBlockSize) {
    // Keep the bytes that did not go out so a failure never hides them twice.
    std::memmove(buffer_, buffer_ + written, used_ - written);
    used_ -= written;
    throw EWriteError(kStreamWriteError);
  }
  used_ -= kBlockSize;
  std::memcpy(buffer_, buffer_ + kBlockSize, used_);
}

void TextFormWriter::Flush() {
  if (used_ == 0) return;
  std::size_t written = output_.Write(buffer_, used_);
  if (written != used_) {
    std::memmove(buffer_, buffer_ + written, used_ - written);
    used_ -= written;
    throw EWriteError(kStreamWriteError);
  }
  used_ = 0;
}

void TextFormWriter::EmitLongText(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kSpare);
    EmitText(text.substr(0, n));
    text.remove_prefix(n);
  }
}

void TextFormWriter::EmitDeepIndent(std::size_t blanks) {
  for (; blanks > 0; blanks -= std::min(blanks, kBlanks)) {
    Advance(Blanks(Cursor(), std::min(blanks, kBlanks)));
  }
}

void TextFormWriter::EnterNesting() {
  if (++nesting_ > kMaxNesting) throw EReadError(kNestingTooDeep);
}

void TextFormWriter::EmitObject() {
  EnterNesting();
  const int depth = Depth;
  // The names of the open objects tell where damage shows; their strings
  // keep their room from object to object.
  if (object_names_.size() == open_objects_) object_names_.emplace_back();
  object_names_[open_objects_++].clear();
  reader_.ForgetPropertyName();
  EmitObjectHeader();
  Depth = depth + 1;
  EmitProperties();
  reader_.TakeListEnd();
  while (!reader_.AtListEnd()) EmitObject();
  reader_.TakeListEnd();
  Depth = depth;
  EmitIndent();
  EmitLiteral("end\r\n");
  --open_objects_;
  --nesting_;
}

std::string TextFormWriter::DamagePlace() const {
  std::string place = "at byte " + std::to_string(reader_.Offset());
  std::string path;
  for (std::size_t i = 0; i < open_objects_ && !object_names_[i].empty(); ++i) {
    path += (path.empty() ? "" : ".") + object_names_[i];
  }
  if (path.empty()) return place + (open_objects_ == 0 ? ", before the first object" : "");
  place += ", in " + path;
  if (object_names_[open_objects_ - 1].empty()) return place + ", in the header of an object";
  if (!reader_.PropertyName().empty()) place += ", property " + std::string(reader_.PropertyName());
  return place;
}

void TextFormWriter::EmitObjectHeader() {
  FormReader::ObjectPrefix prefix = reader_.ReadObjectPrefix();
  std::string_view class_name = reader_.ReadShortStringView();
  // The class name is written after the object's name: it is copied only
  // when reading the name may refill the buffer or reuse its scratch.
  if (!reader_.GivesRawBytes() || reader_.UnreadCount() == 0 ||
      reader_.UnreadCount() <= reader_.Unread()[0] || !reader_.InBuffer(class_name.data())) {
    class_name_ = class_name;
    class_name = class_name_;
  }
  // Read straight into the open object's slot: the one copy of the name,
  // for the messages and the place of a damage.
  std::string& last_object_name = object_names_[open_objects_ - 1];
  last_object_name.assign(reader_.ReadShortStringView());
  EmitIndent();
  if (prefix.flags & kInheritedFlag) {
    EmitLiteral("inherited ");
  } else if (prefix.flags & kInlineFlag) {
    EmitLiteral("inline ");
  } else {
    EmitLiteral("object ");
  }
  if (!last_object_name.empty()) {
    EmitText(last_object_name);
    EmitLiteral(": ");
  }
  EmitText(class_name);
  if (prefix.flags & kChildPositionFlag) {
    EmitLiteral(" [");
    EmitInteger(prefix.child_position);
    Put(']');
  }
  if (last_object_name.empty()) last_object_name = class_name;
  EmitLiteral("\r\n");
}

void TextFormWriter::EmitProperties() {
  const std::size_t blanks = IndentBlanks();
  // A name of up to 32 bytes and the longest value WriteSimpleValue takes.
  constexpr std::size_t kLine = 1 + FormReader::kOverRead + 2 + FormReader::kOverRead;
  const bool raw = reader_.GivesRawBytes() && blanks <= kBlanks;
  for (;;) {
    const unsigned char* v = reader_.Unread();
    if (!raw || reader_.UnreadCount() < kLine || v[0] > FormReader::kOverRead) {
      if (reader_.AtListEnd()) return;
      EmitProperty();
      continue;
    }
    if (v[0] == EndTag) return;
    // The whole line from the buffer, without a test of the block's end
    // before its end (kSpare holds it).
    const std::string_view name = reader_.TakeBufferedPropertyName();
    char* p = Blanks(Cursor(), blanks);
    std::memcpy(p, name.data(), FormReader::kOverRead);
    p += name.size();
    std::memcpy(p, " = ", 4);
    p += 3;
    if (char* end = WriteSimpleValue(p)) {
      std::memcpy(end, "\r\n", 2);
      Advance(end + 2);
    } else {
      Advance(p);
      EmitValue();
      EmitLiteral("\r\n");
    }
  }
}

void TextFormWriter::EmitProperty() {
  // The indentation goes out before the name is read: a stream that ends
  // there still gives it.
  EmitIndent();
  // LastPropertyName: the reader keeps it for the error message.
  EmitName(reader_.ReadPropertyName());
  EmitLiteral(" = ");
  EmitValue();
  EmitLiteral("\r\n");
}

inline char* TextFormWriter::WriteSimpleValue(char* p) {
  // Bytes of the value in the reader's buffer: the tag, and for the longest
  // taken here a length and 32 bytes of text.
  constexpr std::size_t kLongest = 2 + FormReader::kOverRead;
  if (reader_.UnreadCount() < kLongest) return nullptr;
  const unsigned char* v = reader_.Unread();
  std::size_t taken;
  switch (v[0]) {
    case Int8Tag:
    case Int16Tag:
    case Int32Tag: {
      const std::int32_t value = v[0] == Int8Tag    ? static_cast<std::int8_t>(v[1])
                                 : v[0] == Int16Tag ? static_cast<std::int16_t>(v[1] | v[2] << 8)
                                                    : static_cast<std::int32_t>(FormReader::LittleEndian32(v + 1));
      taken = v[0] == Int8Tag ? 2 : v[0] == Int16Tag ? 3 : 5;
      p = WriteNumber(p, value);
      break;
    }
    case FalseTag:
      p = WriteBoolean(p, false);
      taken = 1;
      break;
    case TrueTag:
      p = WriteBoolean(p, true);
      taken = 1;
      break;
    case IdentTag: {
      const std::size_t n = v[1];
      if (n > FormReader::kOverRead || !reader_.GivesRawBytes()) return nullptr;
      p = WriteAsStored(p, std::string_view(reinterpret_cast<const char*>(v + 2), n), true);
      taken = 2 + n;
      break;
    }
    case ShortStringTag: {
      // A string that is one literal piece, or none.
      const std::size_t n = v[1];
      if (n == 0) {
        p = WriteEmptyString(p);
        taken = 2;
        break;
      }
      if (n > FormReader::kOverRead || !reader_.GivesRawBytes() ||
          PaddedLiteralRun(v + 2, n) != n) {
        return nullptr;
      }
      p = WriteLiteralPiece(p, std::string_view(reinterpret_cast<const char*>(v + 2), n), true);
      taken = 2 + n;
      break;
    }
    case ExtendedTag: {
      const Extended80 value = Extended80::FromBytes(v + 1);
      // An unnormal value fails in the general path, after its tag: only
      // values with the integer bit set, and zeros, are taken here.
      if ((value.significand >> 63) == 0 && (value.significand != 0 || value.BiasedExponent() != 0)) {
        return nullptr;
      }
      p = WriteExtended(p, value, separator_);
      taken = 11;
      break;
    }
    case SingleTag: {
      const std::uint32_t bits = FormReader::LittleEndian32(v + 1);
      if (FormReader::IsSignalingSingle(bits)) return nullptr;
      p = WriteSingle(p, std::bit_cast<float>(bits), separator_);
      taken = 5;
      break;
    }
    case DateTag: {
      const std::uint64_t bits = FormReader::LittleEndian64(v + 1);
      if (FormReader::IsSignalingDouble(bits)) return nullptr;
      p = WriteDate(p, std::bit_cast<double>(bits), separator_);
      taken = 9;
      break;
    }
    case CurrencyTag:
      p = WriteCurrency(p, static_cast<std::int64_t>(FormReader::LittleEndian64(v + 1)),
                        separator_);
      taken = 9;
      break;
    case SetTag: {
      // "[akLeft, akTop]", while the names lie whole in the buffer and the
      // text stays well within kSpare.
      constexpr std::size_t kLongestSet = 256;
      if (!reader_.GivesRawBytes()) return nullptr;
      const std::size_t unread = reader_.UnreadCount();
      char* const start = p;
      *p++ = '[';
      taken = 1;
      for (bool first = true;; first = false) {
        if (taken >= unread) return nullptr;
        const std::size_t n = v[taken];
        if (n == 0) break;
        if (n > FormReader::kOverRead || taken + 1 + n >= unread ||
            static_cast<std::size_t>(p - start) > kLongestSet) {
          return nullptr;
        }
        p = WriteSetMember(p, std::string_view(reinterpret_cast<const char*>(v + taken + 1), n),
                           first, true);
        taken += 1 + n;
      }
      *p++ = ']';
      taken += 1;
      break;
    }
    default:
      return nullptr;
  }
  reader_.Skip(taken);
  return p;
}

void TextFormWriter::FailUnknownTag(std::uint8_t tag) {
  throw EReadError("Error reading " + LastObjectName() + "." + std::string(reader_.PropertyName()) + ": " +
                   FormatInteger(tag & 0x7F));
}

void TextFormWriter::EmitValue() {
  const std::uint8_t tag = reader_.PeekTag();
  switch (tag & 0x7F) {
    // What ReadIdentValue gives, without a string in between.
    case EndTag:
      reader_.TakeTag();
      EmitLiteral("Null");
      return;
    case IdentTag:
      reader_.TakeTag();
      EmitName(reader_.ReadShortStringView());
      return;
    case FalseTag:
      reader_.TakeTag();
      Advance(WriteBoolean(Cursor(), false));
      return;
    case TrueTag:
      reader_.TakeTag();
      Advance(WriteBoolean(Cursor(), true));
      return;
    case NilTag:
      reader_.TakeTag();
      EmitLiteral("nil");
      return;
    case ListTag:
      EmitList();
      return;
    case Int8Tag:
    case Int16Tag:
    case Int32Tag:
      EmitInteger(reader_.ReadIntegerValue());
      return;
    case ExtendedTag:
      Advance(WriteExtended(Cursor(), reader_.ReadExtendedValue(), separator_));
      return;
    case ShortStringTag:
    case LongStringTag:
    case WideStringTag:
    case Utf8StringTag:
      EmitString(reader_.ReadStringValueView());
      return;
    case BinaryTag:
      EmitBinary();
      return;
    case SetTag:
      EmitSet();
      return;
    case CollectionTag:
      EmitCollection();
      return;
    case SingleTag:
      Advance(WriteSingle(Cursor(), reader_.ReadSingleValue(), separator_));
      return;
    case CurrencyTag:
      Advance(WriteCurrency(Cursor(), reader_.ReadCurrencyValue(), separator_));
      return;
    case DateTag:
      Advance(WriteDate(Cursor(), reader_.ReadDateValue(), separator_));
      return;
    case Int64Tag:
      EmitInteger(reader_.ReadInt64Value());
      return;
    default:
      FailUnknownTag(tag);
  }
}

void TextFormWriter::EmitList() {
  EnterNesting();
  reader_.TakeTag();
  Put('(');
  ++Depth;
  while (!reader_.AtListEnd()) {
    EmitNewLine();
    if (char* end = WriteSimpleValue(Cursor())) {
      Advance(end);
    } else {
      EmitValue();
    }
  }
  reader_.TakeListEnd();
  --Depth;
  Put(')');
  --nesting_;
}

void TextFormWriter::EmitSet() {
  reader_.TakeTag();
  Put('[');
  for (bool first = true;; first = false) {
    const std::string_view name = reader_.ReadShortStringView();
    if (name.empty()) break;
    Advance(WriteSetMember(Cursor(), name, first, IsPadded(name)));
  }
  Put(']');
}

void TextFormWriter::EmitCollection() {
  EnterNesting();
  reader_.TakeTag();
  Put('<');
  ++Depth;
  while (!reader_.AtListEnd()) {
    EmitNewLine();
    EmitLiteral("item");
    std::uint8_t next = reader_.PeekTag();
    if (next >= Int8Tag && next <= Int32Tag) {
      EmitLiteral(" [");
      EmitValue();
      Put(']');
    }
    EmitLiteral("\r\n");
    reader_.ExpectTag(ListTag);
    ++Depth;
    EmitProperties();
    reader_.TakeListEnd();
    --Depth;
    EmitIndent();
    EmitLiteral("end");
  }
  reader_.TakeListEnd();
  --Depth;
  Put('>');
  --nesting_;
}

// The two hexadecimal digits of every byte value, high nibble first.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int b = 0; b < 256; ++b) pairs[b] = {kHex[b >> 4], kHex[b & 0x0F]};
  return pairs;
}();

// Writes the hexadecimal digits of `count` bytes at `out` and gives their
// end. Binary data is most of the text of many forms: sixteen bytes at a
// time in vector registers where the processor has them.
char* WriteHex(char* out, const unsigned char* bytes, std::size_t count) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('A' - '0' - 10);
  auto digits = [&](__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_gap);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), letters);
  };
  for (; k + 16 <= count; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i low = _mm_and_si128(v, nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16),
                     digits(_mm_unpackhi_epi8(high, low)));
  }
#endif
  for (; k < count; ++k) std::memcpy(out + 2 * k, kHexPairs[bytes[k]].data(), 2);
  return out + 2 * count;
}

void TextFormWriter::EmitBinary() {
  reader_.TakeTag();
  Put('{');
  ++Depth;
  unsigned char count_bytes[4];
  reader_.ReadBytes(count_bytes, 4);
  std::int32_t n = static_cast<std::int32_t>(FormReader::LittleEndian32(count_bytes));
  const bool multi_line = n >= kBinaryLine;
  while (n > 0) {
    if (multi_line) EmitNewLine();
    const auto m = static_cast<std::size_t>(std::min(n, kBinaryLine));
    unsigned char scratch[kBinaryLine];
    Advance(WriteHex(Cursor(), reader_.ReadBytesView(scratch, m), m));
    n -= static_cast<std::int32_t>(m);
  }
  --Depth;
  Put('}');
}

std::size_t TextFormWriter::LineBreakBefore(std::size_t i, std::size_t piece, std::string_view s,
                                            TrailByteScanner& trail) const {
  if (IsUtf8(encoding_)) {
    // Back to the first byte of the character that `i` is inside of.
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (int back = 0; back < 3 && i < s.size() && i > piece && IsUtf8Continuation(bytes[i]);
         ++back) {
      --i;
    }
    return i;
  }
  // The lead byte that would end the line moves to the next line.
  if (has_lead_bytes_ && trail.IsTrailByte(i + 1)) --i;
  return i;
}

void TextFormWriter::EmitStringDoubled(std::string_view s) {
  const std::size_t length = s.size();
  if (length == 0) {
    Advance(WriteEmptyString(Cursor()));
    return;
  }
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(Depth);

  if (length > kStringLine) EmitNewLine();
  TrailByteScanner unused(s, lead_bytes_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;  // next byte to write
  std::size_t k = 0;  // first byte of the current line
  while (i < length) {
    bool full = false;
    char* p = Cursor();
    const unsigned char c = bytes[i];
    if (c >= 32) {
      const std::size_t j = i;
      const std::size_t stop = std::min(length, k + kStringLine);
      while (i < stop && bytes[i] >= 32) ++i;
      if (i - k >= kStringLine) {
        full = true;
        i = LineBreakBefore(i, j, s, unused);
      }
      // A piece of 64 bytes takes at most 130 with its apostrophes: kSpare
      // holds it.
      *p++ = '\'';
      for (std::size_t n = j; n < i; ++n) {
        *p++ = static_cast<char>(bytes[n]);
        if (bytes[n] == '\'') *p++ = '\'';
      }
      *p++ = '\'';
    } else {
      *p++ = '#';
      if (c >= 10) *p++ = static_cast<char>('0' + c / 10);
      *p++ = static_cast<char>('0' + c % 10);
      ++i;
      if (i - k >= kStringLine) full = true;
    }
    if (full && i < length) {
      p[0] = ' ';
      p[1] = '+';
      Advance(p + 2);
      EmitNewLine();
      k = i;
    } else {
      Advance(p);
    }
  }
}

void TextFormWriter::EmitString(std::string_view s) {
  if (encoding_ == TextEncoding::kUtf8Form) return EmitStringDoubled(s);
  const std::size_t length = s.size();
  if (length == 0) {
    Advance(WriteEmptyString(Cursor()));
    return;
  }
  // Depth goes back on every way out, failures included.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(Depth);

  if (length > kStringLine) EmitNewLine();
  TrailByteScanner trail(s, lead_bytes_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;  // next byte to write
  std::size_t k = 0;  // first byte of the current line; i - k < 64 here
  while (i < length) {
    bool full = false;
    char* p = Cursor();
    const unsigned char c = bytes[i];
    if (kLiteral[c]) {
      const std::size_t j = i;
      i += LiteralRun(bytes + i, std::min(length, k + kStringLine) - i);
      if (i - k >= kStringLine) {
        full = true;
        i = LineBreakBefore(i, j, s, trail);
      }
      p = WriteLiteralPiece(p, std::string_view(s.data() + j, i - j), false);
    } else {
      *p++ = '#';
      if (c >= 10) *p++ = static_cast<char>('0' + c / 10);
      *p++ = static_cast<char>('0' + c % 10);
      ++i;
      if (i - k >= kStringLine) full = true;
    }
    if (full && i < length) {
      p[0] = ' ';
      p[1] = '+';
      Advance(p + 2);
      EmitNewLine();
      k = i;
    } else {
      Advance(p);
    }
  }
}

namespace {

// Damage found in the input: where it showed. A stream that cannot tell
// its position leaves the error as it was.
void NotePlace(EStreamError& error, const TextFormWriter& writer) {
  try {
    error.SetPlace(writer.DamagePlace());
  } catch (const EStreamError&) {
  }
}

}  // namespace

void ConvertFormStream(ByteStream& input, ByteStream& output, ConversionStats* stats,
                       TextEncoding encoding) {
  FormReader reader(input, kReadAhead, encoding);
  DotDecimalSeparator dot_separator;
  TextFormWriter writer(reader, output, encoding);
  if (encoding == TextEncoding::kUtf8Form) writer.EmitText("\xEF\xBB\xBF");
  try {
    reader.ExpectSignature();
    writer.EmitObject();
  } catch (...) {
    if (stats) stats->lost_characters = reader.LostCharacters();
    try {
      throw;
    } catch (EReadError& error) {
      NotePlace(error, writer);
    } catch (EInvalidImage& error) {
      NotePlace(error, writer);
    } catch (...) {
    }
    writer.Flush();  // a failure to write these bytes replaces the first error
    throw;
  }
  if (stats) stats->lost_characters = reader.LostCharacters();
  writer.Flush();
}

struct StringValueWriter::Parts {
  explicit Parts(TextEncoding encoding)
      : reader(nothing, kReadAhead, encoding), writer(reader, text, encoding) {}
  MemoryViewStream nothing{std::string_view()};
  MemoryStream text;
  FormReader reader;
  TextFormWriter writer;
};

StringValueWriter::StringValueWriter(TextEncoding encoding)
    : parts_(std::make_unique<Parts>(encoding)) {}

StringValueWriter::~StringValueWriter() = default;

std::string StringValueWriter::Write(std::string_view s, int depth) {
  parts_->text.Bytes().clear();
  parts_->text.Seek(0, SeekOrigin::kBegin);
  parts_->writer.SetDepth(depth);
  parts_->writer.EmitString(s);
  parts_->writer.Flush();
  return parts_->text.Bytes();
}

void ConvertBinaryForm(ByteStream& input, ByteStream& output, ConversionStats* stats,
                       TextEncoding encoding) {
  SkipResourceHeader(input);
  ConvertFormStream(input, output, stats, encoding);
}

}  // namespace quillgate
