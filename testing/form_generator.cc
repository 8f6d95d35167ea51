/*
 * Makes synthetic binary forms from a seed, either whole in memory or as a stream that produces
 * them while it is read. FormGenerator writes a head, then children, then a tail, in that order:
 * the head leaves the main form's list of children open and the tail closes it. The Put functions
 * append encoded values, which the generator's methods choose by draws from one Random. The number
 * and order of draws fix the output, so an added or moved draw changes what follows.
 * GenerateBinaryForm fills in the data size afterwards; GeneratedFormStream keeps a sliding window
 * and leaves that field 0.
 */
#include "testing/form_generator.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "conversion/form_reader.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

constexpr std::string_view kResourceName = "TMAINFORM";
// Offset of the data size field: 0xFF, the type, the name and its zero, the
// memory flags.
constexpr std::size_t kDataSizeOffset = 3 + kResourceName.size() + 1 + 2;
// With the nine characters of "TMAINFORM" the size field starts at 3 + 9 + 1 + 2 = 15 and the
// header is 19 bytes long. AppendHead must write exactly this layout, since GenerateBinaryForm
// patches the field by its offset.
constexpr std::size_t kHeaderSize = kDataSizeOffset + 4;

// --- Encoding of values -----------------------------------------------------

void PutByte(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }

// Writes the lowest `bytes` bytes of `value`, low byte first. The 64-bit parameter keeps the shift
// defined up to the eighth byte, and PutByte masks off whatever lies above each byte.
void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) PutByte(out, static_cast<unsigned>(value >> (8 * i)));
}

void PutShortString(std::string& out, std::string_view text) {
  // The length has one byte, so longer text is cut to keep the count and the bytes that follow it
  // in step.
  if (text.size() > 255) text = text.substr(0, 255);
  PutByte(out, static_cast<unsigned>(text.size()));
  out.append(text);
}

void PutProperty(std::string& out, std::string_view name) { PutShortString(out, name); }

// With the smallest integer tag that holds the value, as forms store them.
void PutInteger(std::string& out, std::int32_t value) {
  // 127 still fits one byte, while 192 needs two and is written as C0 00 after its tag. Negative
  // values pass through uint32_t and lose only their upper sign bytes: -11 becomes the single byte
  // F5.
  if (value >= -128 && value <= 127) {
    PutByte(out, Int8Tag);
    PutLittleEndian(out, static_cast<std::uint32_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    PutByte(out, Int16Tag);
    PutLittleEndian(out, static_cast<std::uint32_t>(value), 2);
  } else {
    PutByte(out, Int32Tag);
    PutLittleEndian(out, static_cast<std::uint32_t>(value), 4);
  }
}

void PutIdent(std::string& out, std::string_view name) {
  PutByte(out, IdentTag);
  PutShortString(out, name);
}

void PutBoolean(std::string& out, bool value) { PutByte(out, value ? TrueTag : FalseTag); }

// Members are short strings without a tag of their own, and a zero length ends them. An empty
// member would therefore end the set early; an empty set is just the tag and the zero.
void PutSet(std::string& out, std::initializer_list<std::string_view> members) {
  PutByte(out, SetTag);
  for (std::string_view member : members) PutShortString(out, member);
  PutByte(out, 0);
}

// Short 8-bit strings up to 255 bytes, long ones beyond.
void PutAnsiString(std::string& out, std::string_view text) {
  if (text.size() <= 255) {
    PutByte(out, ShortStringTag);
    PutShortString(out, text);
  } else {
    PutByte(out, LongStringTag);
    PutLittleEndian(out, text.size(), 4);
    out.append(text);
  }
}

void PutWideString(std::string& out, std::u16string_view units) {
  PutByte(out, WideStringTag);
  // The count is in UTF-16 units, not bytes: two units give a count of 2 and four bytes of text.
  PutLittleEndian(out, units.size(), 4);
  for (char16_t unit : units) PutLittleEndian(out, unit, 2);
}

// Surrogate pairs become four-byte sequences; everything else is at most
// three bytes.
void PutUtf8String(std::string& out, std::u16string_view units) {
  // Encoded apart first, because the length that goes before the text counts UTF-8 bytes, which
  // are known only once all units have been converted.
  std::string bytes;
  bytes.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. The
      // extra step of `i` skips the low half; a surrogate without its partner stays as it is and
      // takes the three-byte branch below.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      PutByte(bytes, code);
    } else if (code < 0x800) {
      PutByte(bytes, 0xC0 | code >> 6);
      PutByte(bytes, 0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      PutByte(bytes, 0xE0 | code >> 12);
      PutByte(bytes, 0x80 | ((code >> 6) & 0x3F));
      PutByte(bytes, 0x80 | (code & 0x3F));
    } else {
      PutByte(bytes, 0xF0 | code >> 18);
      PutByte(bytes, 0x80 | ((code >> 12) & 0x3F));
      PutByte(bytes, 0x80 | ((code >> 6) & 0x3F));
      PutByte(bytes, 0x80 | (code & 0x3F));
    }
  }
  PutByte(out, Utf8StringTag);
  PutLittleEndian(out, bytes.size(), 4);
  out.append(bytes);
}

void PutSingle(std::string& out, float value) {
  PutByte(out, SingleTag);
  PutLittleEndian(out, std::bit_cast<std::uint32_t>(value), 4);
}

void PutSingleBits(std::string& out, std::uint32_t bits) {
  PutByte(out, SingleTag);
  PutLittleEndian(out, bits, 4);
}

void PutDate(std::string& out, double value) {
  PutByte(out, DateTag);
  PutLittleEndian(out, std::bit_cast<std::uint64_t>(value), 8);
}

void PutCurrency(std::string& out, std::int64_t count) {
  PutByte(out, CurrencyTag);
  PutLittleEndian(out, static_cast<std::uint64_t>(count), 8);
}

void PutInt64(std::string& out, std::int64_t value) {
  PutByte(out, Int64Tag);
  PutLittleEndian(out, static_cast<std::uint64_t>(value), 8);
}

// Takes the raw parts: the significand with its explicit integer bit, then 16 bits with the sign
// on top and the biased exponent in the lower 15. Nothing is normalized here, so callers must set
// bit 63 themselves for a normal value.
void PutExtended(std::string& out, std::uint64_t significand, unsigned sign_exponent) {
  PutByte(out, ExtendedTag);
  PutLittleEndian(out, significand, 8);
  PutLittleEndian(out, sign_exponent, 2);
}

// The exact 80-bit form of a normal double or zero.
void PutExtendedOf(std::string& out, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  unsigned sign = bits >> 63 ? 0x8000 : 0;
  auto exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
  // A biased exponent of 0 is written as a signed zero, so a subnormal double would lose its
  // value. The callers pass 1.0 or decimals no smaller than 1/10000 besides zero, all far above
  // that range.
  if (exponent == 0) {
    PutExtended(out, 0, sign);
    return;
  }
  // A double implies its leading 1, the 80-bit form stores it in bit 63, and the 52 fraction bits
  // move up by 11 to stand right below it. The exponent trades the bias 1023 for 16383: 1.0 has
  // 1023, so it becomes 16383 with only bit 63 set in the significand.
  std::uint64_t significand = std::uint64_t{1} << 63 | (bits & 0xFFFFFFFFFFFFFull) << 11;
  PutExtended(out, significand, sign | (exponent - 1023 + 16383));
}

// --- Content pools ----------------------------------------------------------

constexpr std::array<std::string_view, 16> kCaptions = {
    "&OK",     "Cancel", "&Apply",         "Customer name:", "Order date",    "Total amount",
    "&Search", "Clear",  "Ship to:",       "Invoice #",      "Print preview", "It's done",
    "Remarks", "&Help",  "Address line 2", "Discount (%)"};

constexpr std::array<std::string_view, 12> kListItems = {"Alpha", "Bravo",   "Charlie", "Delta",
                                                         "Echo",  "Foxtrot", "Golf",    "Hotel",
                                                         "India", "Juliett", "Kilo",    "Lima"};

constexpr std::array<std::string_view, 4> kAligns = {"alNone", "alTop", "alClient", "alLeft"};

constexpr std::array<std::string_view, 14> kLatinWords = {
    "the",     "order", "will",   "be",      "shipped", "within", "three",
    "working", "days",  "please", "confirm", "address", "total",  "amount"};

}  // namespace

// SplitMix64: tiny, fast and fully specified, unlike the standard
// distributions whose results differ between libraries. Two draws never
// share an expression: the order in which operands and arguments are
// evaluated is left to the compiler, and compilers differ.
std::uint64_t FormGenerator::Random::Next() {
  // The state moves on by a fixed step and only the returned copy is mixed, so the sequence
  // depends on nothing but the seed. The arithmetic is unsigned and wraps by design of the
  // algorithm.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

FormGenerator::FormGenerator(FormCorpus corpus, std::uint64_t seed)
    : corpus_(corpus), random_(seed) {}

// Writes the resource header, the signature and the main form's own properties. It draws from
// random_ only for the string-heavy caption, so for the other two corpora the head is the same
// whatever the seed.
void FormGenerator::AppendHead(std::string& out) {
  PutByte(out, 0xFF);
  PutLittleEndian(out, 10, 2);
  out.append(kResourceName);
  PutByte(out, 0);
  PutLittleEndian(out, 0x1030, 2);  // memory flags: moveable, pure, discardable
  // Holds the place of the data size, which is not known yet.
  PutLittleEndian(out, 0, 4);
  out.append("TPF0");

  PutShortString(out, "TMainForm");
  PutShortString(out, "MainForm");
  PutProperty(out, "Left");
  PutInteger(out, 192);
  PutProperty(out, "Top");
  PutInteger(out, 114);
  PutProperty(out, "Caption");
  if (corpus_ == FormCorpus::kStringHeavy) {
    PutWideString(out, Text(24));
  } else {
    PutAnsiString(out, "Customer Orders");
  }
  PutProperty(out, "ClientHeight");
  PutInteger(out, 480);
  PutProperty(out, "ClientWidth");
  PutInteger(out, 640);
  PutProperty(out, "Color");
  PutIdent(out, "clBtnFace");
  PutProperty(out, "Font.Charset");
  PutIdent(out, "DEFAULT_CHARSET");
  PutProperty(out, "Font.Color");
  PutIdent(out, "clWindowText");
  PutProperty(out, "Font.Height");
  PutInteger(out, -11);
  PutProperty(out, "Font.Name");
  PutAnsiString(out, "Tahoma");
  PutProperty(out, "Font.Style");
  PutSet(out, {});
  PutProperty(out, "OldCreateOrder");
  PutBoolean(out, false);
  PutProperty(out, "Position");
  PutIdent(out, "poScreenCenter");
  PutProperty(out, "OnCreate");
  PutIdent(out, "FormCreate");
  PutProperty(out, "PixelsPerInch");
  PutInteger(out, 96);
  PutProperty(out, "TextHeight");
  PutInteger(out, 13);
  // Ends the main form's properties but not the form: its children follow directly, until the zero
  // of AppendTail.
  PutByte(out, 0);
}

void FormGenerator::AppendChild(std::string& out) {
  // Each branch appends one complete object with both of its lists closed, so the caller may stop
  // after any child. Only the typical corpus nests, which is why it alone passes a depth.
  switch (corpus_) {
    case FormCorpus::kTypical:
      AppendTypicalChild(out, 0);
      break;
    case FormCorpus::kStringHeavy:
      AppendStringChild(out);
      break;
    case FormCorpus::kFloatHeavy:
      AppendFloatChild(out);
      break;
  }
}

void FormGenerator::AppendTail(std::string& out) { PutByte(out, 0); }

// An occasional prefix byte, as inherited and frame-holding forms have, then
// the class name and a numbered object name.
void FormGenerator::AppendObjectHeader(std::string& out, const char* class_name) {
  // Of 100 rolls, 4 give F1, 2 give F3, 1 gives F4 and 93 give no prefix. Only F3 is followed by
  // an integer, which has to stand before the class name, and only that case takes a second draw.
  std::uint32_t roll = random_.Below(100);
  if (roll < 4) {
    PutByte(out, 0xF1);
  } else if (roll < 6) {
    PutByte(out, 0xF3);
    PutInteger(out, random_.Between(0, 300));
  } else if (roll < 7) {
    PutByte(out, 0xF4);
  }
  PutShortString(out, class_name);
  // `class_name + 1` skips the leading T, so "TPanel" with number 7 is named "Panel7". The counter
  // is shared by all classes and never goes back within a generator, so no number is given twice;
  // class names passed here must not be empty.
  std::string name = std::string(class_name + 1) + std::to_string(next_number_++);
  PutShortString(out, name);
}

// A panel or group box holding a handful of controls, now and then a nested
// panel.
void FormGenerator::AppendTypicalChild(std::string& out, int depth) {
  AppendObjectHeader(out, random_.Percent(50) ? "TPanel" : "TGroupBox");
  PutProperty(out, "Left");
  PutInteger(out, random_.Between(0, 600));
  PutProperty(out, "Top");
  PutInteger(out, random_.Between(0, 400));
  PutProperty(out, "Width");
  PutInteger(out, random_.Between(100, 640));
  PutProperty(out, "Height");
  PutInteger(out, random_.Between(40, 300));
  PutProperty(out, "Align");
  PutIdent(out, kAligns[random_.Below(kAligns.size())]);
  PutProperty(out, "Caption");
  PutAnsiString(out, kCaptions[random_.Below(kCaptions.size())]);
  PutProperty(out, "TabOrder");
  PutInteger(out, random_.Between(0, 20));
  // Ends the container's properties; what follows up to the closing zero at the end of the method
  // are its child objects.
  PutByte(out, 0);
  int controls = random_.Between(4, 10);
  for (int i = 0; i < controls; ++i) {
    // Panels at depth 0 and 1 may hold another, those at depth 2 may not, which bounds the
    // recursion to three levels. The depth test comes first, so at depth 2 no draw is made;
    // swapping the two conditions would change every later byte.
    if (depth < 2 && random_.Percent(10)) {
      AppendTypicalChild(out, depth + 1);
    } else {
      AppendTypicalControl(out);
    }
  }
  PutByte(out, 0);
}

void FormGenerator::AppendTypicalControl(std::string& out) {
  static constexpr std::array<const char*, 10> kClasses = {
      "TLabel",  "TEdit",     "TButton", "TCheckBox", "TComboBox",
      "TBitBtn", "TListView", "TImage",  "TMemo",     "TRadioGroup"};
  // The same number picks the class name and the case of the switch below, so the order of
  // kClasses and the case labels must change together. The last class, TRadioGroup, is reached
  // through `default`.
  std::uint32_t kind = random_.Below(kClasses.size());
  AppendObjectHeader(out, kClasses[kind]);
  PutProperty(out, "Left");
  PutInteger(out, random_.Between(0, 600));
  PutProperty(out, "Top");
  PutInteger(out, random_.Between(0, 400));
  PutProperty(out, "Width");
  PutInteger(out, random_.Between(16, 300));
  PutProperty(out, "Height");
  PutInteger(out, random_.Between(13, 200));
  auto caption = [&] { return kCaptions[random_.Below(kCaptions.size())]; };
  // A list is its tag, tagged values and a closing zero, with no count in front. The zero is
  // needed even for an empty list, as the end can be told in no other way.
  auto string_list = [&](const char* name, int count) {
    PutProperty(out, name);
    PutByte(out, ListTag);
    for (int i = 0; i < count; ++i)
      PutAnsiString(out, kListItems[random_.Below(kListItems.size())]);
    PutByte(out, 0);
  };
  // Unlike a list, binary data carries its length in four bytes and has no closing zero, so the
  // loops must write exactly `count` bytes.
  auto binary = [&](const char* name, int lo, int hi) {
    PutProperty(out, name);
    PutByte(out, BinaryTag);
    auto count = static_cast<std::uint32_t>(random_.Between(lo, hi));
    PutLittleEndian(out, count, 4);
    // One draw serves eight bytes, low byte first. For 43 bytes there are six draws, and the last
    // gives only three bytes because the inner loop also stops at `count`.
    for (std::uint32_t i = 0; i < count; i += 8) {
      std::uint64_t bits = random_.Next();
      for (std::uint32_t j = i; j < count && j < i + 8; ++j) PutByte(out, bits >> (8 * (j - i)));
    }
  };
  switch (kind) {
    case 0:  // TLabel
      PutProperty(out, "Caption");
      PutAnsiString(out, caption());
      if (random_.Percent(30)) {
        PutProperty(out, "Font.Style");
        PutSet(out, {"fsBold"});
      }
      PutProperty(out, "Transparent");
      PutBoolean(out, true);
      break;
    case 1:  // TEdit
      PutProperty(out, "Anchors");
      PutSet(out, {"akLeft", "akTop", "akRight"});
      PutProperty(out, "TabOrder");
      PutInteger(out, random_.Between(0, 40));
      PutProperty(out, "Text");
      // The caption is drawn only when the first draw misses, so this line takes one draw or two.
      // The conditional operator settles their order, as the rule at Random::Next demands.
      PutAnsiString(out, random_.Percent(50) ? "" : caption());
      PutProperty(out, "OnChange");
      PutIdent(out, "EditChange");
      break;
    case 2:  // TButton
      PutProperty(out, "Caption");
      PutAnsiString(out, caption());
      PutProperty(out, "Default");
      PutBoolean(out, random_.Percent(20));
      PutProperty(out, "ModalResult");
      PutInteger(out, random_.Between(0, 8));
      PutProperty(out, "TabOrder");
      PutInteger(out, random_.Between(0, 40));
      PutProperty(out, "OnClick");
      PutIdent(out, "ButtonClick");
      break;
    case 3:  // TCheckBox
      PutProperty(out, "Caption");
      PutAnsiString(out, caption());
      PutProperty(out, "Checked");
      PutBoolean(out, random_.Percent(50));
      PutProperty(out, "State");
      PutIdent(out, "cbChecked");
      PutProperty(out, "TabOrder");
      PutInteger(out, random_.Between(0, 40));
      break;
    case 4:  // TComboBox
      PutProperty(out, "Style");
      PutIdent(out, "csDropDownList");
      PutProperty(out, "ItemHeight");
      PutInteger(out, 13);
      PutProperty(out, "ItemIndex");
      PutInteger(out, 0);
      string_list("Items.Strings", random_.Between(3, 8));
      break;
    case 5:  // TBitBtn
      PutProperty(out, "Caption");
      PutAnsiString(out, caption());
      binary("Glyph.Data", 40, 300);
      PutProperty(out, "NumGlyphs");
      PutInteger(out, 2);
      PutProperty(out, "Kind");
      PutIdent(out, "bkCustom");
      break;
    case 6: {  // TListView
      PutProperty(out, "Columns");
      // A collection is its tag, its items and a closing zero. Each item may begin with an
      // integer, here its index in about 30 of 100 cases, then has a list tag, its properties and
      // a zero of its own.
      PutByte(out, CollectionTag);
      int columns = random_.Between(2, 5);
      for (int i = 0; i < columns; ++i) {
        if (random_.Percent(30)) PutInteger(out, i);
        PutByte(out, ListTag);
        PutProperty(out, "Caption");
        PutAnsiString(out, caption());
        PutProperty(out, "Width");
        PutInteger(out, random_.Between(40, 200));
        // Ends this column's properties; the zero after the loop ends the collection. Without the
        // first, the next item would be taken for another property.
        PutByte(out, 0);
      }
      PutByte(out, 0);
      PutProperty(out, "ReadOnly");
      PutBoolean(out, true);
      PutProperty(out, "RowSelect");
      PutBoolean(out, true);
      PutProperty(out, "ViewStyle");
      PutIdent(out, "vsReport");
      PutProperty(out, "OnDblClick");
      PutByte(out, NilTag);
      break;
    }
    case 7:  // TImage
      binary("Picture.Data", 16, 400);
      PutProperty(out, "Stretch");
      PutBoolean(out, true);
      break;
    case 8:  // TMemo
      string_list("Lines.Strings", random_.Between(2, 6));
      PutProperty(out, "ScrollBars");
      PutIdent(out, "ssVertical");
      PutProperty(out, "TabOrder");
      PutInteger(out, random_.Between(0, 40));
      break;
    default:  // TRadioGroup
      PutProperty(out, "Caption");
      PutAnsiString(out, caption());
      PutProperty(out, "Columns");
      PutInteger(out, 2);
      PutProperty(out, "ItemIndex");
      PutInteger(out, random_.Between(-1, 3));
      string_list("Items.Strings", random_.Between(2, 5));
      break;
  }
  // The first zero ends the properties, the second the list of children, which is empty for each
  // control.
  PutByte(out, 0);
  PutByte(out, 0);
}

// Text in one of three scripts, `units` UTF-16 units long: Chinese (CJK
// ideographs with full-width punctuation), Japanese (kana with some kanji) or
// Latin (words with some accented letters and an apostrophe now and then).
// A few strings hold a line break or a character beyond U+FFFF.
std::u16string FormGenerator::Text(std::size_t units) {
  std::u16string text;
  text.reserve(units + 8);
  // Drawn once per text, so scripts do not mix within a string: about 45 in 100 are Chinese, 35
  // Japanese and 20 Latin.
  std::uint32_t script = random_.Below(100);
  while (text.size() < units) {
    if (script < 45) {
      std::uint32_t roll = random_.Below(14);
      if (roll == 0) {
        text.push_back(u'\xFF0C');  // full-width comma
      } else if (roll == 1) {
        text.push_back(u'\x3002');  // ideographic full stop
      } else {
        text.push_back(static_cast<char16_t>(0x4E00 + random_.Below(0x9FA5 - 0x4E00 + 1)));
      }
    } else if (script < 80) {
      std::uint32_t roll = random_.Below(20);
      if (roll < 12) {
        text.push_back(static_cast<char16_t>(0x3041 + random_.Below(0x3093 - 0x3041 + 1)));
      } else if (roll < 15) {
        text.push_back(static_cast<char16_t>(0x30A1 + random_.Below(0x30F6 - 0x30A1 + 1)));
      } else if (roll < 19) {
        text.push_back(static_cast<char16_t>(0x4E00 + random_.Below(0x9FA5 - 0x4E00 + 1)));
      } else {
        text.push_back(random_.Percent(50) ? u'\x3001' : u'\x3002');
      }
    } else {
      std::string_view word = kLatinWords[random_.Below(kLatinWords.size())];
      for (char c : word) text.push_back(static_cast<char16_t>(c));
      // Of 30 rolls, 3 add an accented letter to the word, one adds "'s" and one ends a sentence.
      // The full stop brings its own space, hence the `continue` past the common one.
      std::uint32_t roll = random_.Below(30);
      if (roll < 3) {
        text.push_back(static_cast<char16_t>(0xE0 + random_.Below(0xFD - 0xE0)));
      } else if (roll == 3) {
        text.append(u"'s");
      } else if (roll == 4) {
        text.append(u". ");
        continue;
      }
      text.push_back(u' ');
    }
  }
  // Latin words are added whole and may overshoot, so the text is cut to exactly `units`. This
  // must come before the replacements below: cutting afterwards could split a CR LF or a surrogate
  // pair.
  text.resize(units);
  std::uint32_t extra = random_.Below(100);
  if (extra < 3 && units >= 4) {
    // Two units replace two, so the length stays `units`. The minimum of 4 leaves room for both
    // units here and at `units / 3` below: with 4 units the pair takes places 1 and 2.
    text.replace(units / 2, 2, u"\r\n");
  } else if (extra < 4 && units >= 4) {
    // A smiling face, U+1F600..U+1F64F, as a surrogate pair.
    char16_t low = static_cast<char16_t>(0xDE00 + random_.Below(0x50));
    text[units / 3] = u'\xD83D';
    text[units / 3 + 1] = low;
  }
  return text;
}

// A memo or label with a wide caption, a UTF-8 hint, a list of wide and
// UTF-8 lines and, for one in four, a long paragraph.
void FormGenerator::AppendStringChild(std::string& out) {
  static constexpr std::array<const char*, 3> kClasses = {"TMemo", "TLabel", "TRichEdit"};
  AppendObjectHeader(out, kClasses[random_.Below(kClasses.size())]);
  PutProperty(out, "Left");
  PutInteger(out, random_.Between(0, 600));
  PutProperty(out, "Top");
  PutInteger(out, random_.Between(0, 400));
  PutProperty(out, "Caption");
  // The length is drawn before Text makes its own draws, because an argument is evaluated before
  // the function's body runs. Nested calls like this one keep a fixed order, which two draws side
  // by side in one argument list would not.
  PutWideString(out, Text(random_.Between(8, 60)));
  PutProperty(out, "Hint");
  PutUtf8String(out, Text(random_.Between(20, 200)));
  PutProperty(out, "Lines.Strings");
  PutByte(out, ListTag);
  int lines = random_.Between(4, 16);
  for (int i = 0; i < lines; ++i) {
    std::u16string line = Text(random_.Between(20, 300));
    // Decided after the line has been drawn, so the choice of encoding does not affect the line's
    // own text, only the tag and the bytes it is stored as.
    if (random_.Percent(60)) {
      PutWideString(out, line);
    } else {
      PutUtf8String(out, line);
    }
  }
  PutByte(out, 0);
  if (random_.Percent(25)) {
    PutProperty(out, "Text");
    PutWideString(out, Text(random_.Between(500, 3000)));
  }
  if (random_.Percent(30)) {
    PutProperty(out, "Items.Strings");
    PutByte(out, ListTag);
    int items = random_.Between(2, 6);
    for (int i = 0; i < items; ++i)
      PutAnsiString(out, kListItems[random_.Below(kListItems.size())]);
    PutByte(out, 0);
  }
  PutProperty(out, "ParentShowHint");
  PutBoolean(out, false);
  PutProperty(out, "ShowHint");
  PutBoolean(out, true);
  PutByte(out, 0);
  PutByte(out, 0);
}

// An extended value: a short decimal now and then, mostly a full 64-bit
// significand near 1, sometimes far out in the exponent range, and zeros.
void FormGenerator::AppendRandomFloat(std::string& out) {
  std::uint32_t roll = random_.Below(100);
  // Drawn for each value, even for the short decimals, which do not use it and take their sign
  // from `units`. For the zeros it gives negative zero now and then.
  unsigned sign = random_.Percent(30) ? 0x8000 : 0;
  if (roll < 30) {
    static constexpr std::array<double, 5> kScales = {1, 10, 100, 1000, 10000};
    std::int32_t units = random_.Between(-99999, 99999);
    // 12345 / 100 is first rounded to a double, and that double is what gets stored exactly. The
    // value is thus the double nearest 123.45, not the closest 80-bit one.
    PutExtendedOf(out, units / kScales[random_.Below(kScales.size())]);
  } else if (roll < 80) {
    // Setting bit 63 makes the value normal whatever the other 63 bits are. With an exponent
    // within 64 of the bias, magnitudes run from 2^-64 to just below 2^65.
    std::uint64_t significand = random_.Next() | std::uint64_t{1} << 63;
    PutExtended(out, significand, sign | static_cast<unsigned>(16383 + random_.Between(-64, 64)));
  } else if (roll < 95) {
    // Biased exponents run from 383 to 32383 here, inside the normal range of 1 to 32766, so
    // neither subnormals nor infinities and NaNs come out.
    std::uint64_t significand = random_.Next() | std::uint64_t{1} << 63;
    PutExtended(out, significand,
                sign | static_cast<unsigned>(16383 + random_.Between(-16000, 16000)));
  } else {
    PutExtended(out, 0, sign);
  }
}

// A chart series: singles, dates, currency amounts, extended values and
// lists of each.
void FormGenerator::AppendFloatChild(std::string& out) {
  auto nice = [&] {
    static constexpr std::array<double, 4> kScales = {1, 10, 100, 1000};
    std::int32_t units = random_.Between(-9999, 9999);
    return units / kScales[random_.Below(kScales.size())];
  };
  auto single = [&] {
    if (random_.Percent(40)) {
      PutSingle(out, static_cast<float>(nice()));
    } else {
      // Any finite single, subnormals included.
      std::uint32_t bits = static_cast<std::uint32_t>(random_.Next());
      // The mask keeps the sign and the 23 fraction bits. The new exponent is 0 to 254: 0 gives
      // zeros and subnormals, and 255, which would mean infinity or NaN, is left out.
      bits = (bits & 0x807FFFFFu) | static_cast<std::uint32_t>(random_.Below(255)) << 23;
      PutSingleBits(out, bits);
    }
  };
  auto date = [&] {
    if (random_.Percent(80)) {
      std::int32_t day = random_.Between(30000, 50000);
      // The fraction of a day comes in whole seconds: day 45000 and second 43200 give 45000.5. The
      // day is drawn in a statement of its own so that the two draws keep their order.
      PutDate(out, day + random_.Below(86400) / 86400.0);
    } else {
      std::uint64_t bits = random_.Next();
      // The same method as for singles, with 52 fraction bits and exponents 0 to 2046, so any
      // finite double may appear, including ones far from a real date.
      bits = (bits & 0x800FFFFFFFFFFFFFull) | std::uint64_t{random_.Below(2047)} << 52;
      PutDate(out, std::bit_cast<double>(bits));
    }
  };
  auto currency = [&] {
    // Either a multiple of 500 up to 49999500 in size, or any count from -10^15 to 10^15 - 1. The
    // remainder is taken while the draw is still unsigned and shifted down afterwards, so the
    // result cannot overflow.
    std::int64_t count =
        random_.Percent(30)
            ? std::int64_t{random_.Between(-99999, 99999)} * 500
            : static_cast<std::int64_t>(random_.Next() % 2000000000000000ull) - 1000000000000000;
    PutCurrency(out, count);
  };

  AppendObjectHeader(out, random_.Percent(70) ? "TLineSeries" : "TBarSeries");
  PutProperty(out, "Marks.Opacity");
  single();
  PutProperty(out, "XValues.Multiplier");
  PutExtendedOf(out, 1.0);
  PutProperty(out, "YValues.Multiplier");
  AppendRandomFloat(out);
  PutProperty(out, "Threshold");
  single();
  PutProperty(out, "Start");
  date();
  PutProperty(out, "Finish");
  date();
  PutProperty(out, "Price");
  currency();
  PutProperty(out, "Tag64");
  PutInt64(out, static_cast<std::int64_t>(random_.Next()));
  PutProperty(out, "Data.Values");
  PutByte(out, ListTag);
  int values = random_.Between(16, 64);
  // Each value brings its own tag, so the list needs no element type and the stored length of the
  // series is known only by reading it to the zero.
  for (int i = 0; i < values; ++i) AppendRandomFloat(out);
  PutByte(out, 0);
  PutProperty(out, "Data.Weights");
  PutByte(out, ListTag);
  int weights = random_.Between(8, 32);
  for (int i = 0; i < weights; ++i) single();
  PutByte(out, 0);
  PutProperty(out, "Data.Dates");
  PutByte(out, ListTag);
  int dates = random_.Between(8, 16);
  for (int i = 0; i < dates; ++i) date();
  PutByte(out, 0);
  PutProperty(out, "Data.Amounts");
  PutByte(out, ListTag);
  int amounts = random_.Between(4, 12);
  for (int i = 0; i < amounts; ++i) currency();
  PutByte(out, 0);
  // The list before this has its own zero already; these two end the properties and the empty list
  // of children.
  PutByte(out, 0);
  PutByte(out, 0);
}

// Returns a whole form of at least `approximate_size` bytes, since children are never cut: it
// overshoots by less than the last child plus the tail. Even a size of 0 gives a valid head and
// tail, a form without children.
std::string GenerateBinaryForm(FormCorpus corpus, std::size_t approximate_size,
                               std::uint64_t seed) {
  FormGenerator generator(corpus, seed);
  std::string out;
  out.reserve(approximate_size + 16384);
  generator.AppendHead(out);
  while (out.size() < approximate_size) generator.AppendChild(out);
  generator.AppendTail(out);
  // Counts from the signature to the last zero, without the 19 header bytes, and so can be
  // computed only after the tail. The loop below writes it low byte first over the zeros that
  // AppendHead left.
  std::uint64_t data_size = out.size() - kHeaderSize;
  for (int i = 0; i < 4; ++i) {
    out[kDataSizeOffset + i] = static_cast<char>((data_size >> (8 * i)) & 0xFF);
  }
  return out;
}

// --- GeneratedFormStream ----------------------------------------------------

namespace {
// How far back a seek may go; the reader steps back at most its 4096-byte
// read-ahead.
constexpr std::uint64_t kKeepBehind = 64 * 1024;
// Bytes dropped from the window at once, so that the erase costs little.
constexpr std::uint64_t kDropAtLeast = 256 * 1024;
}  // namespace

GeneratedFormStream::GeneratedFormStream(FormCorpus corpus, std::uint64_t approximate_size,
                                         std::uint64_t seed)
    : generator_(corpus, seed), approximate_size_(approximate_size) {
  // The head is made at once, so the window begins at position 0 with the resource header and
  // later steps only add children or the tail.
  generator_.AppendHead(window_);
}

// Adds one child, or the tail once the size is reached, after dropping old bytes. It makes the
// same test as the loop of GenerateBinaryForm, so equal arguments give equal bytes apart from the
// data size. It must not run again once finished_ is set, or a second tail would follow.
void GeneratedFormStream::Produce() {
  // Nothing is dropped until the position is more than 320 KiB past the window's start. At
  // position 330000 with the window at 0, 264464 bytes go and 65536 stay behind the position.
  if (position_ > window_start_ + kKeepBehind + kDropAtLeast) {
    std::uint64_t drop =
        std::min<std::uint64_t>(position_ - window_start_ - kKeepBehind, window_.size());
    // The limit to the window's size matters after a long seek forward, when the position may lie
    // beyond everything generated so far. The start then moves by just the bytes erased, so it
    // stays the position of the window's first byte.
    window_.erase(0, drop);
    window_start_ += drop;
  }
  if (GeneratedSize() < approximate_size_) {
    generator_.AppendChild(window_);
  } else {
    generator_.AppendTail(window_);
    finished_ = true;
  }
}

std::size_t GeneratedFormStream::Read(void* buffer, std::size_t count) {
  while (!finished_ && position_ + count > GeneratedSize()) Produce();
  // Must precede the subtraction below, which is unsigned and would wrap for a position past the
  // end. Such a position is allowed by Seek and reads as the end of the stream.
  if (position_ >= GeneratedSize()) return 0;
  std::size_t n = std::min<std::uint64_t>(count, GeneratedSize() - position_);
  // The difference cannot be negative: Seek refuses targets before the window, and Produce drops
  // only bytes that lie behind the position.
  std::memcpy(buffer, window_.data() + (position_ - window_start_), n);
  position_ += n;
  return n;
}

// The content comes from the generator alone, so nothing is taken and a count of 0 tells the
// caller so.
std::size_t GeneratedFormStream::Write(const void*, std::size_t) { return 0; }

// Only moves the position; the bytes up to a target further on are generated by the next Read. The
// checks come before the assignment, so a seek that throws leaves the position as it was.
std::int64_t GeneratedFormStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = static_cast<std::int64_t>(position_);
  if (origin == SeekOrigin::kBegin) {
    base = 0;
  } else if (origin == SeekOrigin::kEnd) {
    // Children vary in size, so the end is known only after the tail has been produced. A caller
    // that wants the size must first read to the end.
    if (!finished_) throw std::logic_error("GeneratedFormStream: size unknown before the end");
    base = static_cast<std::int64_t>(GeneratedSize());
  }
  std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Invalid stream position");
  // Bytes before the window are gone, and the generator cannot step back to make them again. A
  // target equal to the window's start is still valid.
  if (static_cast<std::uint64_t>(target) < window_start_) {
    throw std::logic_error("GeneratedFormStream: seek behind the kept window");
  }
  position_ = static_cast<std::uint64_t>(target);
  return target;
}

}  // namespace quillgate
