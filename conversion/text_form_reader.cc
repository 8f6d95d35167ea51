/*
 * Turns the text notation of a form into its binary form in one pass, by recursive descent, with
 * no tree in between. ReadTextForm makes a Parser, whose Run settles the encoding and writes the
 * signature; ParseObject then reads a header, its properties and, by calling itself, its child
 * objects. The methods share the cursor `p_` and append to `out_` as they read, so each must leave
 * the cursor just past what it has written out. A string gathers in a buffer first, because its
 * binary kind is known only at its end. The first error raises EParserError with a line and
 * column, and what was written until then stays in the output.
 */
#include "conversion/text_form_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "conversion/decimal_parse.h"
#include "conversion/extended80.h"
#include "conversion/form_reader.h"
#include "platform/ansi_to_utf8.h"
#include "platform/code_page.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

// What each byte can be in the notation, looked up once per byte.
enum CharClass : unsigned char { kBlankClass = 1, kNameStartClass = 2, kDigitClass = 4 };
// A byte gets at most one class, so IsBlank and its kin can compare for equality, while IsNameChar
// tests two bits at once. Bytes without a class hold 0, the zero byte among them, so the 0 that
// Peek gives at the end of the text is neither blank, digit nor name.
constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c : {' ', '\t', '\r', '\n', '\f', '\v'}) classes[static_cast<std::size_t>(c)] = kBlankClass;
  for (int c = 0; c < 256; ++c) {
    // Letters, "_", and every byte beyond ASCII, which newer IDEs allow in
    // names (in UTF-8) and which cannot begin any other token.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) {
      classes[static_cast<std::size_t>(c)] = kNameStartClass;
    }
    if (c >= '0' && c <= '9') classes[static_cast<std::size_t>(c)] = kDigitClass;
  }
  return classes;
}();

bool IsBlank(unsigned char c) { return kClasses[c] == kBlankClass; }
bool IsDigit(unsigned char c) { return kClasses[c] == kDigitClass; }
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
bool IsNameStart(unsigned char c) { return kClasses[c] == kNameStartClass; }
bool IsNameChar(unsigned char c) { return (kClasses[c] & (kNameStartClass | kDigitClass)) != 0; }

// Compares without regard to letter case, but folds `word` alone: `keyword` must be written in
// lower-case letters. Setting bit 0x20 turns "E" (0x45) into "e" (0x65), and no byte but a letter
// becomes a lower-case letter by it.
bool SameWord(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) | 0x20) != static_cast<unsigned char>(keyword[i])) {
      return false;
    }
  }
  return true;
}
bool IsObjectKeyword(std::string_view word) {
  return SameWord(word, "object") || SameWord(word, "inherited") || SameWord(word, "inline");
}

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Strict UTF-8 to UTF-16: false at the first byte that does not continue a
// well-formed character, whose offset goes to `bad`.
bool AppendUtf8AsUtf16(std::string_view text, std::u16string& out, std::size_t& bad) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra;
    std::uint32_t code;
    // `least` is the smallest code that needs this many bytes. It rejects overlong forms: E0 80 80
    // decodes to 0, below 0x800. C0 and C1 could begin nothing but overlong forms, so the first
    // range starts at C2.
    std::uint32_t least;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, code = c & 0x07, least = 0x10000;
    } else {
      bad = i;
      return false;
    }
    // The last byte of the character is at i + extra, which must lie inside the text before the
    // loop below reads it.
    if (i + static_cast<std::size_t>(extra) >= n) {
      bad = i;
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = b[i + static_cast<std::size_t>(k)];
      if ((d & 0xC0) != 0x80) {
        bad = i;
        return false;
      }
      code = code << 6 | (d & 0x3F);
    }
    // Surrogates are no characters of their own in UTF-8, and 0x10FFFF is the last code that a
    // UTF-16 pair can express.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      bad = i;
      return false;
    }
    // A code beyond 16 bits becomes a surrogate pair. For 0x1F600 the rest is 0xF600: its upper
    // ten bits 0x3D give D83D, its lower ten 0x200 give DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// The values being written: a string used up to `used_` and grown in
// steps, so that a byte costs a test and a store. It takes its length when
// the reading ends, also by an error.
class Values {
 public:
  // Writing begins behind what the string already holds, so earlier content is kept. From here on
  // `used_` never exceeds the string's size.
  explicit Values(std::string& s) : s_(s), used_(s.size()) {}
  // The string may be longer than what was written, by the room that Grow and `reserve` made; this
  // cuts it back. Until then the caller's string must not be read for its length.
  ~Values() { s_.resize(used_); }
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;

  [[gnu::always_inline]] void push_back(char c) {
    if (used_ == s_.size()) [[unlikely]] Grow(1);
    s_[used_++] = c;
  }
  [[gnu::always_inline]] void append(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no address at all
    if (s_.size() - used_ < bytes.size()) [[unlikely]] Grow(bytes.size());
    std::memcpy(s_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void append(const char* bytes, std::size_t count) { append(std::string_view(bytes, count)); }
  std::size_t size() const { return used_; }
  // Bytes beyond the old size are the caller's to write.
  void resize(std::size_t size) {
    // The string's size is at least `used_`, so the difference cannot wrap.
    if (size > s_.size()) Grow(size - used_);
    used_ = size;
  }
  // The pointer holds until the next growth, which may move the string's memory.
  char* data() { return s_.data(); }
  char& operator[](std::size_t i) { return s_[i]; }
  // Unlike its namesake in std::string this changes the string's real size, since the tests in
  // `push_back` and `append` compare with size(), not with the capacity.
  void reserve(std::size_t size) {
    if (size > s_.size()) s_.resize(size);
  }

 private:
  // At least doubles, so that many small appends cost linear time in total, and adds 4096 so that
  // a short string does not grow at each step: 100 bytes in use and 1 more give 4197.
  void Grow(std::size_t more) { s_.resize(std::max(2 * s_.size(), used_ + more + 4096)); }

  std::string& s_;
  std::size_t used_;
};

// The binary form of values.
void PutByte(Values& out, unsigned value) { out.push_back(static_cast<char>(value)); }
// Shifts instead of copying memory, so the byte order does not depend on the processor. `bytes` is
// at most 8. A negative number passed as unsigned keeps its two's complement when cut: -2 in two
// bytes is FE FF.
void PutLittleEndian(Values& out, std::uint64_t value, int bytes) {
  char le[8];
  for (int i = 0; i < bytes; ++i) le[i] = static_cast<char>(value >> (8 * i));
  out.append(le, static_cast<std::size_t>(bytes));
}
// Writes a tag and the value in the narrowest of 1, 2, 4 or 8 bytes that holds it with its sign:
// 127 takes one byte, 128 takes two (80 00).
void PutInteger(Values& out, std::int64_t value) {
  if (value >= -128 && value <= 127) {
    PutByte(out, Int8Tag);
    PutLittleEndian(out, static_cast<std::uint64_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    PutByte(out, Int16Tag);
    PutLittleEndian(out, static_cast<std::uint64_t>(value), 2);
  } else if (value >= std::numeric_limits<std::int32_t>::min() &&
             value <= std::numeric_limits<std::int32_t>::max()) {
    PutByte(out, Int32Tag);
    PutLittleEndian(out, static_cast<std::uint64_t>(value), 4);
  } else {
    PutByte(out, Int64Tag);
    PutLittleEndian(out, static_cast<std::uint64_t>(value), 8);
  }
}

// Reads one text once: Run is to be called a single time, as the cursor and the output are not
// reset. Names are passed about as views into the text, which must therefore stay in place and
// must not be the string that is being written.
class Parser {
 public:
  Parser(std::string_view text, std::string& out, StringKinds kinds, std::vector<TextString>* strings)
      : text_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(text_),
        end_(text_ + text.size()),
        out_(out),
        kinds_(kinds),
        strings_(strings) {}

  TextFormInfo Run();

 private:
  // `at` is the place to report, often the start of a token rather than the cursor.
  [[noreturn]] void Fail(const unsigned char* at, const std::string& what) const;
  std::size_t Offset(const unsigned char* at) const { return static_cast<std::size_t>(at - text_); }
  bool AtEnd() const { return p_ == end_; }
  // Gives 0 at the end, so callers can test a character without a bounds check. A zero byte in the
  // text looks the same; where the difference matters, ask AtEnd.
  unsigned char Peek() const { return p_ < end_ ? *p_ : 0; }
  void SkipBlanks() {
    while (p_ < end_ && IsBlank(*p_)) ++p_;
  }
  // Blanks of this line only.
  void SkipSpaces() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
  }
  bool AtLineEnd() const { return p_ == end_ || *p_ == '\r' || *p_ == '\n'; }
  // Whether the text at `at` (a line's first non-blank) starts no value but
  // what follows one: the next property, "end", an object. The writer
  // writes an empty identifier as nothing after " = ".
  bool EndsEmptyValue(const unsigned char* at);
  // Whether an empty list element stands on the line that begins at `p_`:
  // a line of exactly `indent` blanks, not followed by the deeper lines of
  // a long string, which begins with such a line too.
  bool EmptyElementLine(std::size_t indent);
  // Blanks here include line ends, so the character may stand on a later line.
  void Expect(char c, const char* what) {
    SkipBlanks();
    if (Peek() != static_cast<unsigned char>(c)) Fail(p_, what);
    ++p_;
  }
  // A name without dots; empty when none begins here.
  std::string_view Word() {
    const unsigned char* start = p_;
    if (p_ < end_ && IsNameStart(*p_)) {
      while (p_ < end_ && IsNameChar(*p_)) ++p_;
    }
    return View(start, p_);
  }
  // The next word, not consumed.
  std::string_view PeekWord() {
    const unsigned char* start = p_;
    std::string_view word = Word();
    p_ = start;
    return word;
  }
  // A name with dots: "Font.Name", "DataModule1.Query1".
  std::string_view DottedName() {
    // A dot is taken only when a name begins right after it: of "Font.Name" all is read, of
    // "Font." just "Font", and the dot is left for the caller to refuse.
    const unsigned char* start = p_;
    if (Word().empty()) return {};
    while (p_ + 1 < end_ && *p_ == '.' && IsNameStart(p_[1])) {
      ++p_;
      Word();
    }
    return View(start, p_);
  }
  static std::string_view View(const unsigned char* from, const unsigned char* to) {
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
  }
  // Objects, lists and collections share this count, which bounds the recursion and so the stack.
  // Each caller lowers it on its normal way out; after an error the parser is not used again, so
  // nothing needs to restore it.
  void EnterNesting() {
    if (++nesting_ > kMaxNesting) Fail(p_, "nesting too deep");
  }

  // `depth` is 0 for the root object and one more for each level. It sets the indent expected of
  // empty list elements and is noted with each recorded string.
  void ParseObject(int depth);
  void ParseProperties(int depth);
  // The property named `name`, read from `at`; p_ stands after the name.
  void ParseProperty(int depth, std::string_view name, const unsigned char* at);
  // `lead` is where the blanks before the value begin; it is kept for the record of a string.
  // `list_element` also changes how "null" is read.
  void ParseValue(int depth, const unsigned char* lead, bool list_element);
  void ParseString(int depth, const unsigned char* lead, bool list_element);
  void ParseNumber();
  void ParseBinary();
  // `what` is the message for a missing number.
  std::int64_t ReadInteger(const char* what);
  // A name's bytes in the code page (converted from UTF-8), at most 255.
  std::string_view NameBytes(std::string_view name, const unsigned char* at);
  void PutName(std::string_view name, const unsigned char* at);
  void PutSpecialFloat(bool negative, std::string_view word, const unsigned char* at);

  // The string being read.
  void AppendLiteral(const unsigned char* from, const unsigned char* to);
  void AppendCode(std::uint32_t code);
  void GoWide();
  // Checked after each piece, so a buffer can pass the limit by one piece before the error.
  void CheckLength(const unsigned char* at) const {
    if (bytes_.size() > kMaxTextString || units_.size() > kMaxTextString) {
      Fail(at, "string too long");
    }
  }
  // Made at the first need and then kept, so a form with nothing to decode does not pay for it.
  AnsiToUtf8& Decoder() {
    if (!decoder_) decoder_ = std::make_unique<AnsiToUtf8>();
    return *decoder_;
  }

  const unsigned char* const text_;
  const unsigned char* p_;
  const unsigned char* const end_;
  Values out_;
  const StringKinds kinds_;
  std::vector<TextString>* const strings_;
  TextFormInfo info_;
  int nesting_ = 0;
  // Tells which buffer holds the string being read: `bytes_` while false, `units_` once GoWide has
  // set it.
  bool wide_ = false;
  bool printable_codes_ = false;
  std::string bytes_;
  std::u16string units_;
  // Shared by names and strings. NameBytes may return a view of it, which is good only until the
  // next name or string is converted.
  std::string scratch_;
  std::u16string scratch_units_;
  std::unique_ptr<AnsiToUtf8> decoder_;
};

// Finds the line by walking the text from its start, a cost paid once at the error, so that the
// parsing need not keep count. Lines are counted by "\n", which makes "\r\n" one line end.
void Parser::Fail(const unsigned char* at, const std::string& what) const {
  int line = 1;
  const unsigned char* line_start = text_;
  for (const unsigned char* q = text_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  // The byte-order mark is no column: an error right behind it is at column 1.
  if (line == 1 && info_.body > 0 && at >= text_ + info_.body) line_start = text_ + info_.body;
  // Characters, not bytes, as an editor counts them.
  int column = 1;
  const LeadBytes& lead = LeadByteSet();
  for (const unsigned char* q = line_start; q < at; ++q) {
    if (info_.encoding == TextFileEncoding::kUtf8) {
      // Continuation bytes (10xxxxxx) belong to the character before them, so only the other bytes
      // count.
      if ((*q & 0xC0) != 0x80) ++column;
    } else {
      ++column;
      // A lead byte and the byte after it make one character of a double-byte code page, hence one
      // column.
      if (lead[*q] && q + 1 < at) ++q;
    }
  }
  throw EParserError(line, column, what);
}

// The mark must be looked at before anything is parsed, as names, strings and error columns all
// depend on the encoding.
TextFormInfo Parser::Run() {
  const std::string_view all = View(text_, end_);
  // The values take fewer bytes than their text, but for UTF-16 strings:
  // room for all but those, once.
  out_.reserve(out_.size() + all.size() + 64);
  if (all.substr(0, 3) == kUtf8ByteOrderMark) {
    info_.encoding = TextFileEncoding::kUtf8;
    info_.body = 3;
    p_ += 3;
  } else if (all.substr(0, 2) == "\xFF\xFE" || all.substr(0, 2) == "\xFE\xFF") {
    Fail(p_, "UTF-16 text is not read; save the form in UTF-8 or in its code page");
  }
  const std::size_t newline = all.find('\n');
  // The first line end speaks for the file: "\n" when no "\r" stands before it, else "\r\n", which
  // is also the answer for a text of a single line.
  info_.line_end = newline != std::string_view::npos && (newline == 0 || all[newline - 1] != '\r')
                       ? "\n"
                       : "\r\n";
  out_.append("TPF0");
  SkipBlanks();
  // The keyword is only peeked at, since ParseObject reads it again to choose the flags.
  if (!IsObjectKeyword(PeekWord())) Fail(p_, "'object', 'inherited' or 'inline' expected");
  ParseObject(0);
  SkipBlanks();
  // Old editors ended a file with Ctrl-Z, and some pad it with zero bytes.
  while (p_ < end_ && (*p_ == 0x1A || *p_ == 0 || IsBlank(*p_))) ++p_;
  if (!AtEnd()) Fail(p_, "end of file expected after the last 'end'");
  return info_;
}

// Writes an optional prefix, the class name, the object's name, the properties, an end tag, the
// children and a second end tag. The text has the name before the class, so the header is read
// whole before any of it is written: "Button1: TButton" becomes 07 "TButton" 07 "Button1".
void Parser::ParseObject(int depth) {
  EnterNesting();
  SkipBlanks();
  const std::string_view keyword = Word();
  int flags = 0;
  if (SameWord(keyword, "inherited")) {
    flags = kInheritedFlag;
  } else if (SameWord(keyword, "inline")) {
    flags = kInlineFlag;
  }
  // A class name may be empty where the object has a prefix: the header
  // then ends in a blank.
  SkipSpaces();
  const unsigned char* first_at = p_;
  std::string_view name;
  std::string_view class_name = DottedName();
  // An empty class name passes only when the line ends right after a blank, so "object" followed
  // directly by a line end is an error. The keyword has been read, so there is a byte before the
  // cursor.
  if (class_name.empty() && !(AtLineEnd() && p_[-1] == ' ')) Fail(p_, "name expected");
  SkipSpaces();
  const unsigned char* class_at = first_at;
  if (Peek() == ':') {
    ++p_;
    const bool blank = Peek() == ' ';
    SkipSpaces();
    // The colon shows that the name read first was the object's and not its class.
    name = class_name;
    class_at = p_;
    class_name = DottedName();
    if (class_name.empty() && !(AtLineEnd() && blank)) Fail(p_, "class name expected");
    SkipSpaces();
  }
  std::int64_t position = 0;
  if (Peek() == '[') {
    ++p_;
    SkipBlanks();
    position = ReadInteger("child position expected");
    Expect(']', "']' expected");
    // The position is held back here: in the output it belongs after the prefix byte, which needs
    // all the flags.
    flags |= kChildPositionFlag;
  }
  // A class name that is empty, or whose length byte would read as a
  // prefix (F0 to FF), needs a prefix before it, if only an empty one.
  const std::string class_bytes(NameBytes(class_name, class_at));
  if (flags != 0 || class_bytes.empty() || class_bytes.size() >= 0xF0) {
    // The high half F0 marks a prefix and the low half carries the flags. A reader can tell it
    // from a length byte because class names of 240 bytes or more are given a prefix too.
    PutByte(out_, 0xF0 | static_cast<unsigned>(flags));
    if (flags & kChildPositionFlag) {
      if (position < std::numeric_limits<std::int32_t>::min() ||
          position > std::numeric_limits<std::int32_t>::max()) {
        Fail(p_, "child position out of range");
      }
      PutInteger(out_, position);
    }
  }
  PutByte(out_, static_cast<unsigned>(class_bytes.size()));
  out_.append(class_bytes);
  PutName(name, first_at);
  ParseProperties(depth + 1);
  // Ends the property list. The tag after the loop ends the child list; both are written even when
  // the lists are empty.
  PutByte(out_, EndTag);
  for (;;) {
    SkipBlanks();
    const std::string_view word = PeekWord();
    if (SameWord(word, "end")) {
      Word();
      break;
    }
    if (!IsObjectKeyword(word)) Fail(p_, AtEnd() ? "'end' expected" : "'end' or an object expected");
    // The keyword was not consumed, so the child reads its header from the start.
    ParseObject(depth + 1);
  }
  PutByte(out_, EndTag);
  --nesting_;
}

void Parser::ParseProperties(int depth) {
  for (;;) {
    SkipBlanks();
    // The name is read once: "end" and the object keywords, which no
    // property may be named, are put back for the caller.
    const unsigned char* at = p_;
    const std::string_view name = DottedName();
    // "inherited", with 9 letters, is the longest of these words, so a longer name skips the
    // comparisons.
    if (name.size() <= 9 && (SameWord(name, "end") || IsObjectKeyword(name))) {
      p_ = at;
      return;
    }
    if (name.empty()) Fail(p_, AtEnd() ? "'end' expected" : "property name expected");
    ParseProperty(depth, name, at);
  }
}

bool Parser::EndsEmptyValue(const unsigned char* at) {
  if (at == end_) return true;
  // These two close a list or a collection around the property. Any other symbol, such as a quote
  // or a digit, starts a value that merely stands on a later line.
  if (!IsNameStart(*at)) return *at == ')' || *at == '>';
  const unsigned char* saved = p_;
  p_ = at;
  const std::string_view word = Word();
  bool ends = SameWord(word, "end") || IsObjectKeyword(word);
  // A name is the next property when "=" follows it on its line, and otherwise the value itself:
  // after "Action = " and a line end, "Caption = 'x'" leaves Action empty, while a lone "Action1"
  // is its value.
  if (!ends) {
    p_ = at;
    DottedName();
    SkipSpaces();
    ends = Peek() == '=';
  }
  // This is a look ahead: the cursor goes back whatever the answer.
  p_ = saved;
  return ends;
}

bool Parser::EmptyElementLine(std::size_t indent) {
  const unsigned char* q = p_;
  std::size_t blanks = 0;
  for (; q < end_ && *q == ' '; ++q) ++blanks;
  // The indent must match exactly, and a last line without a line end does not count as an
  // element.
  if (blanks != indent || q == end_ || (*q != '\r' && *q != '\n')) return false;
  // The next line: deeper and a string, for a long string.
  q += *q == '\r' && q + 1 < end_ && q[1] == '\n' ? 2 : 1;
  std::size_t deeper = 0;
  for (; q < end_ && *q == ' '; ++q) ++deeper;
  // With an indent of 4, a line of four blanks is an empty element, unless the next line has more
  // than four blanks and then a quote or "#": that is a long string starting on a line of its own.
  return !(deeper > indent && q < end_ && (*q == '\'' || *q == '#'));
}

void Parser::ParseProperty(int depth, std::string_view name, const unsigned char* at) {
  PutName(name, at);
  // Most lines are "Name = value": the blank and "=" without a loop.
  if (p_ + 1 < end_ && p_[0] == ' ' && p_[1] == '=') {
    p_ += 2;
  } else {
    Expect('=', "'=' expected");
  }
  // Taken before any blank is skipped, so that a string's record covers the blanks or the line
  // break after "=".
  const unsigned char* lead = p_;
  if (Peek() == ' ') {
    SkipSpaces();
    if (AtLineEnd()) {
      const unsigned char* line_end = p_;
      SkipBlanks();
      if (EndsEmptyValue(p_)) {
        // Goes back to the end of this line; the blanks and the name after it are for the caller
        // to read.
        p_ = line_end;
        // An identifier of length 0 stands for the empty value, so the property keeps its place in
        // the stream.
        PutByte(out_, IdentTag);
        PutByte(out_, 0);
        return;
      }
    }
  }
  SkipBlanks();
  ParseValue(depth, lead, false);
}

// The first byte decides the kind of value, and the cursor must stand on it. Lists and collections
// call back into this method, lists directly and collections through ParseProperty.
void Parser::ParseValue(int depth, const unsigned char* lead, bool list_element) {
  const unsigned char c = Peek();
  switch (c) {
    case '\'':
    case '#':
      ParseString(depth, lead, list_element);
      return;
    case '(': {
      EnterNesting();
      ++p_;
      PutByte(out_, ListTag);
      // Elements stand one level deeper than their property, at two blanks a level: 4 blanks for a
      // property at depth 1.
      const std::size_t indent = 2 * static_cast<std::size_t>(depth + 1);
      for (;;) {
        const unsigned char* element_lead = p_;
        SkipSpaces();
        if (!AtEnd() && AtLineEnd()) {
          // Each element on a line of its own: one that holds nothing is an
          // empty identifier.
          p_ += *p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n' ? 2 : 1;
          // EmptyElementLine needs the cursor at the start of a line, where the step over the line
          // break has just put it. After an empty element the cursor rests at that line's end, so
          // the next round tests the line below in the same way.
          if (EmptyElementLine(indent)) {
            SkipSpaces();
            PutByte(out_, IdentTag);
            PutByte(out_, 0);
            continue;
          }
        }
        SkipBlanks();
        if (Peek() == ')') {
          ++p_;
          break;
        }
        if (AtEnd()) Fail(p_, "')' expected");
        // The element's lead was taken before the line break, so it covers the break and the
        // indent.
        ParseValue(depth + 1, element_lead, true);
      }
      PutByte(out_, EndTag);
      --nesting_;
      return;
    }
    case '[': {
      ++p_;
      PutByte(out_, SetTag);
      SkipBlanks();
      if (Peek() == ']') {
        ++p_;
      } else {
        for (;;) {
          SkipBlanks();
          const unsigned char* at = p_;
          const std::string_view member = Word();
          // Also refuses a comma with nothing after it, as in "[akLeft,]".
          if (member.empty()) Fail(p_, "set member expected");
          PutName(member, at);
          SkipBlanks();
          if (Peek() == ',') {
            ++p_;
            continue;
          }
          if (Peek() == ']') {
            ++p_;
            break;
          }
          Fail(p_, "',' or ']' expected");
        }
      }
      // A set is closed by an empty name, not by the end tag: [akLeft, akTop] gives 06 "akLeft" 05
      // "akTop" 00 after its tag.
      PutByte(out_, 0);
      return;
    }
    case '<': {
      EnterNesting();
      ++p_;
      PutByte(out_, CollectionTag);
      for (;;) {
        SkipBlanks();
        if (Peek() == '>') {
          ++p_;
          break;
        }
        if (!SameWord(Word(), "item")) Fail(p_, "'item' or '>' expected");
        SkipBlanks();
        if (Peek() == '[') {
          ++p_;
          SkipBlanks();
          const std::int64_t index = ReadInteger("item order expected");
          if (index < std::numeric_limits<std::int32_t>::min() ||
              index > std::numeric_limits<std::int32_t>::max()) {
            Fail(p_, "item order out of range");
          }
          // The order number is optional and goes before the item's list tag.
          PutInteger(out_, index);
          Expect(']', "']' expected");
        }
        PutByte(out_, ListTag);
        for (;;) {
          SkipBlanks();
          const unsigned char* at = p_;
          const std::string_view name = DottedName();
          // Consumes the "end" of the item, where ParseProperties would put it back for its
          // caller.
          if (SameWord(name, "end")) break;
          if (name.empty()) Fail(p_, AtEnd() ? "'end' expected" : "property name or 'end' expected");
          // The item is one level below the collection's property, and its own properties are one
          // below that.
          ParseProperty(depth + 2, name, at);
        }
        PutByte(out_, EndTag);
      }
      // Closes the collection; the tag inside the loop closes one item.
      PutByte(out_, EndTag);
      --nesting_;
      return;
    }
    case '{':
      ParseBinary();
      return;
    default:
      break;
  }
  if (IsDigit(c) || c == '-' || c == '+' || c == '$') {
    ParseNumber();
    return;
  }
  if (IsNameStart(c)) {
    const unsigned char* at = p_;
    const std::string_view word = DottedName();
    // These words match in any letter case, but the float words below must be spelled exactly:
    // "Inf" is written as an identifier.
    if (SameWord(word, "true")) {
      PutByte(out_, TrueTag);
    } else if (SameWord(word, "false")) {
      PutByte(out_, FalseTag);
    } else if (SameWord(word, "nil")) {
      PutByte(out_, NilTag);
    } else if (SameWord(word, "null") && !list_element) {
      // In a list the end tag would end the list: there it stays a name.
      PutByte(out_, EndTag);
    } else if (word == "INF" || word == "NAN" || word == "INFs" || word == "NANs" ||
               word == "INFd" || word == "NANd") {
      PutSpecialFloat(false, word, at);
    } else {
      PutByte(out_, IdentTag);
      PutName(word, at);
    }
    return;
  }
  Fail(p_, AtEnd() ? "value expected" : "value expected, not '" + std::string(1, static_cast<char>(c)) + "'");
}

// `word` is INF or NAN, alone for an extended or with "s" for a single or "d" for a date. The bit
// patterns are written directly, so no floating-point operation can alter them.
void Parser::PutSpecialFloat(bool negative, std::string_view word, const unsigned char* at) {
  const bool nan = word.substr(0, 3) == "NAN";
  if (nan && negative) Fail(at, "invalid number");
  const char suffix = word.size() > 3 ? word[3] : 0;
  if (suffix == 's') {
    // All exponent bits set mean infinity when the fraction is zero; the NaN has the top fraction
    // bit set as well.
    const std::uint32_t bits = nan ? 0x7FC00000u : (negative ? 0xFF800000u : 0x7F800000u);
    PutByte(out_, SingleTag);
    PutLittleEndian(out_, bits, 4);
  } else if (suffix == 'd') {
    const std::uint64_t bits =
        nan ? 0x7FF8000000000000ull : (negative ? 0xFFF0000000000000ull : 0x7FF0000000000000ull);
    PutByte(out_, DateTag);
    PutLittleEndian(out_, bits, 8);
  } else {
    PutByte(out_, ExtendedTag);
    // The 80-bit format stores its integer bit, so infinity has that bit set and the NaN the one
    // below it too.
    const std::uint64_t significand = nan ? 0xC000000000000000ull : Extended80::kIntegerBit;
    PutLittleEndian(out_, significand, 8);
    PutLittleEndian(out_, (negative ? 0x8000u : 0u) | Extended80::kMaxBiasedExponent, 2);
  }
}

std::int64_t Parser::ReadInteger(const char* what) {
  const unsigned char* at = p_;
  bool negative = false;
  if (Peek() == '-' || Peek() == '+') {
    negative = Peek() == '-';
    ++p_;
  }
  // Unsigned, so that the magnitude of the most negative value, 2^63, fits before the sign is
  // applied.
  std::uint64_t magnitude = 0;
  const bool hex = Peek() == '$';
  if (hex) ++p_;
  const unsigned char* digits = p_;
  for (; p_ < end_; ++p_) {
    const int d = hex ? HexValue(*p_) : (IsDigit(*p_) ? *p_ - '0' : -1);
    if (d < 0) break;
    const unsigned base = hex ? 16 : 10;
    // Tested before the multiplication, which would wrap unnoticed. With 1844674407370955161 read
    // so far, a next digit 5 just reaches 2^64 - 1 and a 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base) {
      Fail(at, "integer out of range");
    }
    magnitude = magnitude * base + static_cast<unsigned>(d);
  }
  if (p_ == digits) Fail(at, what);
  if (p_ < end_ && IsNameChar(*p_)) Fail(at, "invalid number");
  const std::uint64_t limit = std::uint64_t{1} << 63;
  // The limit is the same for hexadecimal: $FFFFFFFFFFFFFFFF is out of range and does not mean -1.
  if (magnitude > (negative ? limit : limit - 1)) Fail(at, "integer out of range");
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

// An integer that fits 64 bits is written as one; a suffix chooses single, date or currency; all
// else becomes an extended. The digits are gathered twice, as a value in `integer` and as views of
// the text, and the decimal conversion gets both.
void Parser::ParseNumber() {
  const unsigned char* at = p_;
  const unsigned char c = Peek();
  // ReadInteger reads the sign itself, so the cursor must still be in front of it.
  if (c == '$' || ((c == '-' || c == '+') && p_ + 1 < end_ && p_[1] == '$')) {
    PutInteger(out_, ReadInteger("hexadecimal digit expected"));
    return;
  }
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++p_;
    if (p_ < end_ && IsNameStart(*p_)) {
      const std::string_view word = Word();
      if (word == "INF" || word == "INFs" || word == "INFd") return PutSpecialFloat(negative, word, at);
      Fail(at, "invalid number");
    }
  }
  // The digits, without the point: a view of the text when there is no
  // point, else a copy.
  const unsigned char* integer_start = p_;
  std::uint64_t integer = 0;  // right while there are at most 19 digits
  while (p_ < end_ && IsDigit(*p_)) integer = integer * 10 + static_cast<unsigned>(*p_++ - '0');
  std::string_view digits = View(integer_start, p_);
  // The common case: a short integer and a line end or a blank after it.
  if (p_ < end_ && (kClasses[*p_] & kBlankClass) != 0 && digits.size() - 1 < 18) {
    // One test covers 1 to 18 digits, as size() - 1 wraps to a huge value when there are none.
    // Eighteen nines are below 2^63, so neither the cast nor the negation overflows.
    PutInteger(out_, negative ? -static_cast<std::int64_t>(integer) : static_cast<std::int64_t>(integer));
    return;
  }
  bool is_float = false;
  std::int64_t exponent = 0;
  // The value of all the digits while they fit 64 bits: at most 19
  // significant ones, counted from the first that is not a leading zero.
  std::size_t leading_zeros = 0;
  while (integer_start + leading_zeros < p_ && integer_start[leading_zeros] == '0') ++leading_zeros;
  std::size_t significant = digits.size() - leading_zeros;
  std::string_view fraction;
  // A point without a digit after it is not taken, and so ends as an invalid number further down.
  if (Peek() == '.' && p_ + 1 < end_ && IsDigit(p_[1])) {
    is_float = true;
    const unsigned char* fraction_start = ++p_;
    if (significant == 0) {
      // Zeros after the point before the first digit that counts.
      while (p_ < end_ && *p_ == '0') ++p_;
    }
    // Eight digits at a time where the text holds eight in a row.
    while (end_ - p_ >= 8 && significant + 8 <= 19) {
      std::uint64_t word;
      // The digits are joined in pairs, then fours, then all eight: "12345678" becomes 12, 34, 56,
      // 78, then 1234, 5678, then 12345678. This relies on the first character being the low byte,
      // as on a little-endian processor. The loop's bound of 19 digits keeps `integer` below
      // 10^19, which fits 64 bits.
      std::memcpy(&word, p_, 8);
      // Every byte a digit: its high half 3, and still 3 after adding 6.
      if (((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) !=
          0x3333333333333333) {
        break;
      }
      word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
      word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;
      integer = integer * 100000000 + ((word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32);
      significant += 8;
      p_ += 8;
    }
    const unsigned char* rest = p_;
    while (p_ < end_ && IsDigit(*p_)) integer = integer * 10 + static_cast<unsigned>(*p_++ - '0');
    // With more than 19 significant digits `integer` may have wrapped; this count is what keeps it
    // from being used then.
    significant += static_cast<std::size_t>(p_ - rest);
    fraction = View(fraction_start, p_);
    // The number is all its digits times this power of ten: 1.25 is 125 x 10^-2. Zeros skipped
    // after the point are part of `fraction` and so are counted here.
    exponent = -static_cast<std::int64_t>(fraction.size());
  }
  if (digits.empty()) Fail(at, "number expected");
  if ((Peek() == 'E' || Peek() == 'e') && p_ + 1 < end_ &&
      (IsDigit(p_[1]) || ((p_[1] == '-' || p_[1] == '+') && p_ + 2 < end_ && IsDigit(p_[2])))) {
    is_float = true;
    ++p_;
    bool minus = false;
    if (*p_ == '-' || *p_ == '+') {
      minus = *p_ == '-';
      ++p_;
    }
    std::int64_t e = 0;
    for (; p_ < end_ && IsDigit(*p_); ++p_) {
      // Further digits are still consumed, but no longer change the value, so `e` cannot overflow.
      if (e < 1000000000) e = e * 10 + (*p_ - '0');  // far beyond any format: the same outcome
    }
    exponent += minus ? -e : e;
  }
  char suffix = 0;
  if (p_ < end_ && (*p_ == 's' || *p_ == 'S' || *p_ == 'c' || *p_ == 'C' || *p_ == 'd' ||
                    *p_ == 'D') &&
      (p_ + 1 == end_ || !IsNameChar(p_[1]))) {
    // The suffix counts only when no name character follows it, so "1.5s" is a single and "1.5sec"
    // an invalid number.
    suffix = static_cast<char>(*p_ | 0x20);
    ++p_;
  }
  if (p_ < end_ && (IsNameChar(*p_) || *p_ == '.')) Fail(at, "invalid number");
  DecimalNumber number;
  number.digits = digits;
  number.exponent = exponent;
  number.negative = negative;
  number.fraction_digits = fraction;
  // Left unset for longer numbers, for which the digits themselves have to serve.
  if (significant <= 19) number.mantissa = integer;
  if (!is_float && suffix == 0) {
    // An integer, unless it is too long for 64 bits: then a float.
    const std::uint64_t magnitude = integer;
    // Up to 19 digits cannot wrap `integer`. The length includes leading zeros, so a number padded
    // beyond 19 digits becomes a float.
    const bool fits = digits.size() <= 19 && fraction.empty();
    const std::uint64_t limit = std::uint64_t{1} << 63;
    // -9223372036854775808 is still an integer, while the same digits without the sign go on to
    // become an extended.
    if (fits && magnitude <= (negative ? limit : limit - 1)) {
      PutInteger(out_, negative ? static_cast<std::int64_t>(~magnitude + 1)
                                : static_cast<std::int64_t>(magnitude));
      return;
    }
  }
  switch (suffix) {
    case 's': {
      float value;
      if (!DecimalToSingle(number, value)) Fail(at, "number out of range for a single");
      PutByte(out_, SingleTag);
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      PutLittleEndian(out_, bits, 4);
      return;
    }
    case 'd': {
      double value;
      if (!DecimalToDouble(number, value)) Fail(at, "number out of range for a date");
      PutByte(out_, DateTag);
      std::uint64_t bits;
      std::memcpy(&bits, &value, 8);
      PutLittleEndian(out_, bits, 8);
      return;
    }
    case 'c': {
      // The text holds the count of ten-thousandths, rounded to an integer
      // (ties to even) when it has a fraction.
      Extended80 value;
      if (!DecimalToExtended(number, value)) Fail(at, "number out of range for a currency");
      // The value is significand x 2^(e - 63), so 63 - e bits of the significand lie after the
      // point. The extended holds every 64-bit integer exactly, so a whole count loses nothing on
      // this way.
      const int e = value.BiasedExponent() - Extended80::kBias;
      std::uint64_t magnitude = 0;
      if (value.significand != 0 && e >= 0) {
        if (e > 63) Fail(at, "number out of range for a currency");
        const int fraction_bits = 63 - e;
        magnitude = fraction_bits == 0 ? value.significand : value.significand >> fraction_bits;
        if (fraction_bits > 0) {
          // Moves the bits after the point to the top of the word, where exactly one half is the
          // integer bit alone. For 2.5, e is 1 and 62 bits are dropped: 2 is kept, the half is
          // exact and 2 is even, so it stays 2; 3.5 goes up to 4.
          const std::uint64_t dropped = value.significand << (64 - fraction_bits);
          if (dropped > Extended80::kIntegerBit || (dropped == Extended80::kIntegerBit && (magnitude & 1))) {
            ++magnitude;
          }
        }
      } else if (value.significand != 0 && e == -1 && value.significand > Extended80::kIntegerBit) {
        magnitude = 1;  // above one half
      }
      const std::uint64_t limit = std::uint64_t{1} << 63;
      // Tested after the rounding, which can itself carry the magnitude over the limit.
      if (magnitude > (negative ? limit : limit - 1)) Fail(at, "number out of range for a currency");
      PutByte(out_, CurrencyTag);
      PutLittleEndian(out_, negative ? ~magnitude + 1 : magnitude, 8);
      return;
    }
    default: {
      Extended80 value;
      if (!DecimalToExtended(number, value)) Fail(at, "number out of range");
      unsigned char bytes[10];
      value.ToBytes(bytes);
      PutByte(out_, ExtendedTag);
      out_.append(reinterpret_cast<const char*>(bytes), 10);
      return;
    }
  }
}

// The value of each hexadecimal digit; 0xFF for every other byte.
constexpr std::array<unsigned char, 256> kHexDigits = [] {
  std::array<unsigned char, 256> digits{};
  for (int c = 0; c < 256; ++c) {
    const int d = HexValue(static_cast<unsigned char>(c));
    digits[static_cast<std::size_t>(c)] = d < 0 ? 0xFF : static_cast<unsigned char>(d);
  }
  return digits;
}();

// The length goes in front of the data but is known only at the end, so four bytes are left for it
// and filled in last.
void Parser::ParseBinary() {
  const unsigned char* at = p_;
  ++p_;  // "{"
  // Finding the brace first bounds both the loops and the room needed, so that the output is not
  // tested for each byte.
  const auto* close = static_cast<const unsigned char*>(std::memchr(p_, '}', static_cast<std::size_t>(end_ - p_)));
  if (close == nullptr) Fail(at, "'}' expected");
  PutByte(out_, BinaryTag);
  const std::size_t count_at = out_.size();
  // At most one byte for two characters: room for all, cut to what came.
  out_.resize(count_at + 4 + static_cast<std::size_t>(close - p_) / 2);
  // A pointer into the output: nothing may be appended until the data is complete, as growth could
  // move the memory.
  auto* const first = reinterpret_cast<unsigned char*>(out_.data() + count_at + 4);
  unsigned char* o = first;
  while (p_ < close) {
    // Pairs of digits, the rest of a line; a blank between lines.
    while (p_ + 1 < close) {
      const unsigned char high = kHexDigits[p_[0]];
      const unsigned char low = kHexDigits[p_[1]];
      // A digit is at most 0F, so the two values combine to FF exactly when at least one of them
      // is no digit.
      if ((high | low) == 0xFF) break;
      *o++ = static_cast<unsigned char>(high << 4 | low);
      p_ += 2;
    }
    if (p_ == close) break;
    if (IsBlank(*p_)) {
      ++p_;
      continue;
    }
    // The pair loop has stopped here, so either this byte is no digit or it is one without a
    // partner; what follows picks the message. "{0A 1B}" is read, "{0 A}" is refused.
    if (kHexDigits[*p_] == 0xFF) Fail(p_, "hexadecimal digit expected");
    // One digit, then a blank or the end: the other digit is missing.
    const unsigned char* next = p_ + 1;
    while (next < close && IsBlank(*next)) ++next;
    if (next == close) Fail(next, "odd number of hexadecimal digits");
    Fail(p_ + 1, kHexDigits[p_[1]] == 0xFF && !IsBlank(p_[1]) ? "hexadecimal digit expected"
                                                             : "a digit's pair is broken by a blank");
  }
  p_ = close + 1;
  const auto count = static_cast<std::size_t>(o - first);
  out_.resize(count_at + 4 + count);
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    Fail(at, "binary data too long");
  }
  for (int i = 0; i < 4; ++i) out_[count_at + static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
}

// Moves what was read so far into `units_`; the rest of the string then goes there directly. In a
// UTF-8 text `bytes_` can hold only ASCII at this point, so each byte is its own unit.
void Parser::GoWide() {
  if (wide_) return;
  wide_ = true;
  units_.clear();
  if (info_.encoding == TextFileEncoding::kAnsi && !IsAscii(bytes_)) {
    Decoder().AppendUtf16(bytes_, units_);
  } else {
    for (char b : bytes_) units_.push_back(static_cast<unsigned char>(b));
  }
}

// An ANSI piece stays in 8 bits as it stands, whatever its bytes, unless the string is already
// wide. In UTF-8 the first piece beyond ASCII makes the whole string wide.
void Parser::AppendLiteral(const unsigned char* from, const unsigned char* to) {
  const std::string_view piece = View(from, to);
  if (info_.encoding == TextFileEncoding::kAnsi) {
    if (!wide_) {
      bytes_.append(piece);
    } else {
      Decoder().AppendUtf16(piece, units_);
    }
    return;
  }
  if (IsAscii(piece)) {
    if (!wide_) {
      bytes_.append(piece);
    } else {
      for (char b : piece) units_.push_back(static_cast<unsigned char>(b));
    }
    return;
  }
  GoWide();
  std::size_t bad = 0;
  if (!AppendUtf8AsUtf16(piece, units_, bad)) Fail(from + bad, "invalid UTF-8");
}

// Codes from 128 on are UTF-16 units, not bytes of the code page: #228 makes the string wide. A
// character beyond 16 bits comes as two codes, #55357#56832, which simply follow each other in
// `units_`. ParseString has limited the code to 16 bits.
void Parser::AppendCode(std::uint32_t code) {
  if (code >= 32 && code != '\'') printable_codes_ = true;
  if (!wide_ && code < 0x80) {
    bytes_.push_back(static_cast<char>(code));
    return;
  }
  GoWide();
  units_.push_back(static_cast<char16_t>(code));
}

// Collects quoted pieces and codes, joined directly or by "+", into one value, then chooses the
// binary kind. The buffers are cleared rather than replaced, so their memory serves the next
// string.
void Parser::ParseString(int depth, const unsigned char* lead, bool list_element) {
  const unsigned char* begin = p_;
  wide_ = false;
  printable_codes_ = false;
  bytes_.clear();
  units_.clear();
  for (;;) {
    // The pieces of one token, with nothing between them.
    for (;;) {
      const unsigned char c = Peek();
      if (c == '\'') {
        const unsigned char* quote = p_;
        ++p_;
        const unsigned char* from = p_;
        for (;;) {
          if (p_ == end_ || *p_ == '\r' || *p_ == '\n') Fail(quote, "unterminated string");
          if (*p_ == '\'') {
            if (p_ + 1 < end_ && p_[1] == '\'') {
              // The piece takes in the first apostrophe and the reading resumes after the second:
              // 'it''s' is appended as "it'" and then "s".
              AppendLiteral(from, p_ + 1);  // one apostrophe for the two
              p_ += 2;
              from = p_;
              continue;
            }
            break;
          }
          ++p_;
        }
        AppendLiteral(from, p_);
        ++p_;
        CheckLength(quote);
      } else if (c == '#') {
        const unsigned char* at = p_;
        ++p_;
        const bool hex = Peek() == '$';
        if (hex) ++p_;
        std::uint32_t code = 0;
        const unsigned char* digits = p_;
        for (; p_ < end_; ++p_) {
          const int d = hex ? HexValue(*p_) : (IsDigit(*p_) ? *p_ - '0' : -1);
          if (d < 0) break;
          code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
          // Tested at each digit, so that a long row of digits cannot overflow `code`.
          if (code > 0xFFFF) Fail(at, "character code beyond 65535");
        }
        if (p_ == digits) Fail(at, "character code expected");
        AppendCode(code);
        CheckLength(at);
      } else {
        break;
      }
    }
    // "+" joins the next token, on this line or a later one.
    const unsigned char* after = p_;
    SkipBlanks();
    if (Peek() != '+') {
      // Without a "+" the blanks are given back, so that the string's recorded end lies right
      // behind its last piece.
      p_ = after;
      break;
    }
    ++p_;
    SkipBlanks();
    if (Peek() != '\'' && Peek() != '#') Fail(p_, "string expected after '+'");
  }
  const unsigned char* end = p_;
  if (wide_ && kinds_ == StringKinds::kSmallest) {
    // 8 bits when every character comes back from the code page.
    std::size_t lost = 0;
    WideToAnsi(units_.data(), static_cast<std::ptrdiff_t>(units_.size()), scratch_, &lost);
    // A count of no lost characters is not taken as proof: the bytes are decoded again and must
    // give the same units, or the string stays wide.
    if (lost == 0) {
      scratch_units_.clear();
      Decoder().AppendUtf16(scratch_, scratch_units_);
      if (scratch_units_ == units_) {
        wide_ = false;
        bytes_.swap(scratch_);
      }
    }
  }
  if (wide_) {
    PutByte(out_, WideStringTag);
    // The length counts UTF-16 units, not bytes.
    PutLittleEndian(out_, units_.size(), 4);
    for (char16_t u : units_) PutLittleEndian(out_, u, 2);
  } else if (bytes_.size() <= 255) {
    // The short kind has a single length byte: 255 bytes still fit, 256 take the long kind with
    // four.
    PutByte(out_, ShortStringTag);
    PutByte(out_, static_cast<unsigned>(bytes_.size()));
    out_.append(bytes_);
  } else {
    PutByte(out_, LongStringTag);
    PutLittleEndian(out_, bytes_.size(), 4);
    out_.append(bytes_);
  }
  if (strings_ != nullptr) {
    TextString s;
    s.lead = Offset(lead);
    s.begin = Offset(begin);
    s.end = Offset(end);
    s.depth = depth;
    s.list_element = list_element;
    s.printable_codes = printable_codes_;
    s.wide = wide_;
    // Copies, since the buffers are reused by the next string.
    if (wide_) {
      s.units = units_;
    } else {
      s.bytes = bytes_;
    }
    strings_->push_back(std::move(s));
  }
}

// Returns a view of the text itself or, after a conversion, of `scratch_`. Characters that the
// code page lacks do not stop the reading but are counted in `info_`.
std::string_view Parser::NameBytes(std::string_view name, const unsigned char* at) {
  std::string_view bytes = name;
  if (info_.encoding == TextFileEncoding::kUtf8 && !IsAscii(name)) {
    scratch_units_.clear();
    std::size_t bad = 0;
    if (!AppendUtf8AsUtf16(name, scratch_units_, bad)) Fail(at + bad, "invalid UTF-8");
    WideToAnsi(scratch_units_.data(), static_cast<std::ptrdiff_t>(scratch_units_.size()), scratch_,
               &info_.lost_characters);
    bytes = scratch_;
  }
  // Tested after the conversion, because the length byte counts bytes of the code page: a name
  // longer than 255 bytes in UTF-8 may still fit.
  if (bytes.size() > 255) Fail(at, "name longer than 255 bytes");
  return bytes;
}

// An ANSI name beyond 255 bytes is also sent through NameBytes, which raises the error.
void Parser::PutName(std::string_view name, const unsigned char* at) {
  // Names of an ANSI text are the bytes they are.
  const std::string_view bytes = info_.encoding == TextFileEncoding::kAnsi && name.size() <= 255
                                     ? name
                                     : NameBytes(name, at);
  PutByte(out_, static_cast<unsigned>(bytes.size()));
  out_.append(bytes);
}

}  // namespace

// Judges by the first word alone, so the start of a file is enough. A blank must follow the word:
// "objects" does not pass, nor does a head that ends right after "object".
bool IsTextFormHeader(std::string_view head) {
  if (head.substr(0, 3) == kUtf8ByteOrderMark) head.remove_prefix(3);
  std::size_t i = 0;
  while (i < head.size() && IsBlank(static_cast<unsigned char>(head[i]))) ++i;
  std::size_t j = i;
  while (j < head.size() && IsNameChar(static_cast<unsigned char>(head[j]))) ++j;
  return IsObjectKeyword(head.substr(i, j - i)) && j < head.size() &&
         IsBlank(static_cast<unsigned char>(head[j]));
}

// Appends to `binary`, and to `strings` unless it is null. After an error both keep what was read
// before it, so a caller that catches the error has to discard the partial result itself.
TextFormInfo ReadTextForm(std::string_view text, std::string& binary, StringKinds kinds,
                          std::vector<TextString>* strings) {
  Parser parser(text, binary, kinds, strings);
  return parser.Run();
}

}  // namespace quillgate
