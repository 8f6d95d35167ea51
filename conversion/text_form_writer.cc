#include "conversion/text_form_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// Answers IsTrailByte for positions that only move forward, in one pass over
// the string: a long run of lead bytes (Chinese text in GBK is one) would
// make the backward count quadratic.
class TrailByteScanner {
 public:
  TrailByteScanner(std::string_view s, const LeadBytes& lead_bytes) : s_(s), lead_(lead_bytes) {}

  bool IsTrailByte(std::size_t i) {
    if (i < 2 || i > s_.size() || s_[i - 1] == '\0') return false;
    if (i < position_) return quillgate::IsTrailByte(s_, i, lead_);
    while (position_ < i) {  // run_ counts the lead bytes right before position_
      run_ = lead_[static_cast<unsigned char>(s_[position_ - 1])] ? run_ + 1 : 0;
      ++position_;
    }
    return run_ % 2 == 1;
  }

 private:
  std::string_view s_;
  const LeadBytes& lead_;
  std::size_t position_ = 1;
  std::size_t run_ = 0;
};

// The state of one conversion: pulls values from the reader and writes their
// text form through a 4096-byte output buffer.
class TextFormWriter {
 public:
  TextFormWriter(FormReader& reader, ByteStream& output);
  // Does not write the buffer out: call Flush, which may raise.
  ~TextFormWriter() = default;
  TextFormWriter(const TextFormWriter&) = delete;
  TextFormWriter& operator=(const TextFormWriter&) = delete;

  // An object block: header line, properties and children one level deeper,
  // then "end".
  void EmitObject();
  // "object Name: TClass", "inherited Name: TClass [2]", "inline TClass".
  void EmitObjectHeader();
  // "Name = value" and CR LF.
  void EmitProperty();
  void EmitValue();
  // Printable runs as literal pieces between apostrophes, control bytes and
  // the apostrophe as "#n"; a line holds at most 64 bytes of the string and
  // never ends between the two bytes of a double-byte character:
  //   It's<CR><LF>ok -> 'It'#39's'#13#10'ok'
  void EmitString(std::string_view s);
  // "{0102FF}"; 32 bytes or more go 32 to a line, one level deeper.
  void EmitBinary();
  void EmitText(std::string_view text) {
    if (text.size() <= kBufferSize - used_) {
      CopyShort(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      EmitTextSlow(text);
    }
  }
  void EmitIndent();
  void EmitNewLine();

  // Writes the buffered bytes to the output; raises EWriteError "Stream
  // write error" on a short write.
  void Flush();

 private:
  void EmitInteger(std::int64_t value);
  void EmitFloat(const Extended80& value);
  void EmitList();
  void EmitSet();
  void EmitCollection();
  void Put(char c) {
    if (used_ == kBufferSize) WriteBlock();
    buffer_[used_++] = c;
  }
  void WriteBlock();
  void EmitTextSlow(std::string_view text);
  // Most tokens are a few bytes long: fixed-size copies beat a call to memcpy.
  static void CopyShort(char* to, const char* from, std::size_t n) {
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
  }
  void EnterNesting();
  [[noreturn]] void FailUnknownTag(std::uint8_t tag);

  static constexpr std::size_t kBufferSize = 4096;

  FormReader& reader_;
  ByteStream& output_;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  int Depth = 0;
  std::string LastObjectName;
  std::string LastPropertyName;
  int nesting_ = 0;
  std::string value_;       // the string value being written, reused
  std::string class_name_;  // the class name of the header being written
  std::string number_;      // the rendering of the number being written
  const LeadBytes& lead_bytes_;
};

}  // namespace

TextFormWriter::TextFormWriter(FormReader& reader, ByteStream& output)
    : reader_(reader), output_(output), lead_bytes_(LeadByteSet()) {}

void TextFormWriter::WriteBlock() {
  std::size_t written = output_.Write(buffer_, used_);
  if (written != used_) {
    // Keep the bytes that did not go out so a failure never hides them twice.
    std::memmove(buffer_, buffer_ + written, used_ - written);
    used_ -= written;
    throw EWriteError(kStreamWriteError);
  }
  used_ = 0;
}

void TextFormWriter::Flush() {
  if (used_ > 0) WriteBlock();
}

void TextFormWriter::EmitTextSlow(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) WriteBlock();
    std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextFormWriter::EmitIndent() {
  static constexpr char kBlanks[] = "                                                                ";
  for (std::size_t blanks = Depth > 0 ? 2 * static_cast<std::size_t>(Depth) : 0; blanks > 0;) {
    std::size_t n = std::min(blanks, sizeof kBlanks - 1);
    EmitText(std::string_view(kBlanks, n));
    blanks -= n;
  }
}

void TextFormWriter::EmitNewLine() {
  Put('\r');
  Put('\n');
  EmitIndent();
}

void TextFormWriter::EmitInteger(std::int64_t value) {
  number_.clear();
  AppendInteger(number_, value);
  EmitText(number_);
}

void TextFormWriter::EmitFloat(const Extended80& value) {
  number_.clear();
  AppendFloatGeneral(number_, value);
  EmitText(number_);
}

void TextFormWriter::EnterNesting() {
  if (++nesting_ > kMaxNesting) throw EReadError(kNestingTooDeep);
}

void TextFormWriter::EmitObject() {
  EnterNesting();
  const int depth = Depth;
  EmitObjectHeader();
  Depth = depth + 1;
  while (!reader_.AtListEnd()) EmitProperty();
  reader_.TakeListEnd();
  while (!reader_.AtListEnd()) EmitObject();
  reader_.TakeListEnd();
  Depth = depth;
  EmitIndent();
  EmitText("end\r\n");
  --nesting_;
}

void TextFormWriter::EmitObjectHeader() {
  FormReader::ObjectPrefix prefix = reader_.ReadObjectPrefix();
  class_name_ = reader_.ReadShortStringView();
  LastObjectName = reader_.ReadShortStringView();
  EmitIndent();
  if (prefix.flags & kInheritedFlag) {
    EmitText("inherited ");
  } else if (prefix.flags & kInlineFlag) {
    EmitText("inline ");
  } else {
    EmitText("object ");
  }
  if (!LastObjectName.empty()) {
    EmitText(LastObjectName);
    EmitText(": ");
  }
  EmitText(class_name_);
  if (prefix.flags & kChildPositionFlag) {
    EmitText(" [");
    EmitText(FormatInteger(prefix.child_position));
    Put(']');
  }
  if (LastObjectName.empty()) LastObjectName = class_name_;
  EmitText("\r\n");
}

void TextFormWriter::EmitProperty() {
  EmitIndent();
  LastPropertyName = reader_.ReadShortStringView();
  EmitText(LastPropertyName);
  EmitText(" = ");
  EmitValue();
  EmitText("\r\n");
}

void TextFormWriter::FailUnknownTag(std::uint8_t tag) {
  throw EReadError("Error reading " + LastObjectName + "." + LastPropertyName + ": " +
                   FormatInteger(tag & 0x7F));
}

void TextFormWriter::EmitValue() {
  const std::uint8_t tag = reader_.PeekTag();
  switch (tag & 0x7F) {
    case EndTag:
    case IdentTag:
    case FalseTag:
    case TrueTag:
    case NilTag:
      EmitText(reader_.ReadIdentValue());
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
      EmitFloat(reader_.ReadExtendedValue());
      return;
    case ShortStringTag:
    case LongStringTag:
    case WideStringTag:
    case Utf8StringTag:
      reader_.ReadStringValue(value_);
      EmitString(value_);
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
      EmitFloat(Extended80::FromSingle(reader_.ReadSingleValue()));
      Put('s');
      return;
    case CurrencyTag:
      EmitFloat(CurrencyToExtended(reader_.ReadCurrencyValue()));
      Put('c');
      return;
    case DateTag:
      EmitFloat(Extended80::FromDouble(reader_.ReadDateValue()));
      Put('d');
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
    EmitValue();
  }
  reader_.TakeListEnd();
  --Depth;
  Put(')');
  --nesting_;
}

void TextFormWriter::EmitSet() {
  reader_.TakeTag();
  Put('[');
  bool first = true;
  for (;;) {
    std::string_view name = reader_.ReadShortStringView();
    if (name.empty()) break;
    if (!first) EmitText(", ");
    EmitText(name);
    first = false;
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
    EmitText("item");
    std::uint8_t next = reader_.PeekTag();
    if (next >= Int8Tag && next <= Int32Tag) {
      EmitText(" [");
      EmitValue();
      Put(']');
    }
    EmitText("\r\n");
    reader_.ExpectTag(ListTag);
    ++Depth;
    while (!reader_.AtListEnd()) EmitProperty();
    reader_.TakeListEnd();
    --Depth;
    EmitIndent();
    EmitText("end");
  }
  reader_.TakeListEnd();
  --Depth;
  Put('>');
  --nesting_;
}

void TextFormWriter::EmitBinary() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  reader_.TakeTag();
  Put('{');
  ++Depth;
  unsigned char count_bytes[4];
  reader_.ReadBytes(count_bytes, 4);
  std::int32_t n = static_cast<std::int32_t>(
      std::uint32_t{count_bytes[0]} | std::uint32_t{count_bytes[1]} << 8 |
      std::uint32_t{count_bytes[2]} << 16 | std::uint32_t{count_bytes[3]} << 24);
  const bool multi_line = n >= kBinaryLine;
  while (n > 0) {
    if (multi_line) EmitNewLine();
    std::int32_t m = std::min(n, kBinaryLine);
    unsigned char bytes[kBinaryLine];
    reader_.ReadBytes(bytes, static_cast<std::size_t>(m));
    char digits[2 * kBinaryLine];
    for (std::int32_t k = 0; k < m; ++k) {
      digits[2 * k] = kHex[bytes[k] >> 4];
      digits[2 * k + 1] = kHex[bytes[k] & 0x0F];
    }
    EmitText(std::string_view(digits, static_cast<std::size_t>(2 * m)));
    n -= m;
  }
  --Depth;
  Put('}');
}

void TextFormWriter::EmitString(std::string_view s) {
  const std::size_t length = s.size();
  if (length == 0) {
    EmitText("''");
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
  auto byte = [&](std::size_t position) { return static_cast<unsigned char>(s[position - 1]); };
  std::size_t i = 1;  // next byte to write, 1-based
  std::size_t k = 1;  // first byte of the current line
  while (i <= length) {
    bool full = false;
    unsigned char c = byte(i);
    if (c >= 32 && c != '\'') {
      std::size_t j = i;
      do {
        ++i;
      } while (!(i > length || byte(i) < 32 || byte(i) == '\'' || i - k >= kStringLine));
      if (i - k >= kStringLine) {
        full = true;
        if (trail.IsTrailByte(i)) --i;
      }
      Put('\'');
      EmitText(s.substr(j - 1, i - j));
      Put('\'');
    } else {
      char code[4];
      std::size_t n = 0;
      code[n++] = '#';
      if (c >= 10) code[n++] = static_cast<char>('0' + c / 10);
      code[n++] = static_cast<char>('0' + c % 10);
      EmitText(std::string_view(code, n));
      ++i;
      if (i - k >= kStringLine) full = true;
    }
    if (full && i <= length) {
      EmitText(" +");
      EmitNewLine();
      k = i;
    }
  }
}

void ConvertFormStream(ByteStream& input, ByteStream& output, ConversionStats* stats) {
  FormReader reader(input, kReadAhead);
  DotDecimalSeparator dot_separator;
  TextFormWriter writer(reader, output);
  try {
    reader.ExpectSignature();
    writer.EmitObject();
  } catch (...) {
    if (stats) stats->lost_characters = reader.LostCharacters();
    writer.Flush();  // a failure to write these bytes replaces the first error
    throw;
  }
  if (stats) stats->lost_characters = reader.LostCharacters();
  writer.Flush();
}

void ConvertBinaryForm(ByteStream& input, ByteStream& output, ConversionStats* stats) {
  SkipResourceHeader(input);
  ConvertFormStream(input, output, stats);
}

}  // namespace quillgate
