/*
 * Walks two binary form streams in lock step, one FormReader for each, and stops at the first
 * difference. Run checks the signatures and enters the root object; CompareObject,
 * CompareProperties and CompareValue then call one another down the tree, taking the same step on
 * both readers so that the two stay level. place_ grows on the way in and shrinks on the way out,
 * and Differ joins it into the path of the difference. A false result is passed up at once,
 * leaving place_, nesting_ and the readers as they stand, so a Comparison serves for one run.
 */
#include "conversion/form_compare.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "conversion/form_reader.h"
#include "conversion/number_format.h"
#include "platform/errors.h"

namespace quillgate {
namespace {

// The readers take input ahead in blocks of this size, and their destructors seek back over what
// was not used.
constexpr std::size_t kReadAhead = 4096;

enum class Kind { kInteger, kFloat, kString, kName, kList, kSet, kCollection, kBinary, kUnknown };

// Puts tags that can hold the same value into one kind, so that an 8-bit 12 and a 32-bit 12 meet
// as integers. The high bit is masked off, as ReadIdentValue and SkipValue do. EndTag counts as a
// name because ReadIdentValue reads it as "Null".
Kind KindOf(std::uint8_t tag) {
  switch (tag & 0x7F) {
    case Int8Tag:
    case Int16Tag:
    case Int32Tag:
    case Int64Tag:
      return Kind::kInteger;
    case ExtendedTag:
    case SingleTag:
    case CurrencyTag:
    case DateTag:
      return Kind::kFloat;
    case ShortStringTag:
    case LongStringTag:
    case WideStringTag:
    case Utf8StringTag:
      return Kind::kString;
    case EndTag:
    case IdentTag:
    case FalseTag:
    case TrueTag:
    case NilTag:
      return Kind::kName;
    case ListTag:
      return Kind::kList;
    case SetTag:
      return Kind::kSet;
    case CollectionTag:
      return Kind::kCollection;
    case BinaryTag:
      return Kind::kBinary;
    default:
      return Kind::kUnknown;
  }
}

// A number, an identifier or a float as read, and the text the writer
// gives it, made only when the raw values differ.
struct Scalar {
  // Chooses which of the fields below holds the value: integer, bits or name. The others keep
  // their defaults.
  Kind kind = Kind::kUnknown;
  std::uint8_t tag = 0;
  std::int64_t integer = 0;
  // Starts as zeros because CompareValue compares the full ten bytes, while a single fills four
  // and a date or currency eight.
  unsigned char bits[10] = {};  // a float as stored
  std::string name;

  // The suffix keeps the float types apart. An integer 12 and an extended 12.0 both give "12" and
  // so count as equal, while a single 12.0 gives "12s" and differs from both.
  std::string Text() const {
    char buffer[kMaxNumberText + 2];
    switch (kind) {
      case Kind::kInteger:
        return FormatInteger(integer);
      case Kind::kFloat: {
        Extended80 value;
        char suffix = 0;
        switch (tag & 0x7F) {
          case SingleTag: {
            float f;
            std::memcpy(&f, bits, 4);
            value = Extended80::FromSingle(f);
            suffix = 's';
            break;
          }
          case DateTag: {
            double d;
            std::memcpy(&d, bits, 8);
            value = Extended80::FromDouble(d);
            suffix = 'd';
            break;
          }
          // The stored value is a whole count of ten-thousandths: 125000 stands for 12.5.
          case CurrencyTag: {
            std::int64_t count;
            std::memcpy(&count, bits, 8);
            value = CurrencyToExtended(count);
            suffix = 'c';
            break;
          }
          default:
            value = Extended80::FromBytes(bits);
        }
        char* end = WriteFloatGeneral(buffer, value, '.');
        if (suffix) *end++ = suffix;
        return std::string(buffer, end);
      }
      default:
        return name;
    }
  }
};

class Comparison {
 public:
  Comparison(ByteStream& a, ByteStream& b, TextEncoding encoding)
      : a_(a, kReadAhead, encoding), b_(b, kReadAhead, encoding) {}

  // Both signatures must be taken before the object prefix can be read. What follows the root
  // object in either stream is not looked at.
  std::optional<FormDifference> Run() {
    a_.ExpectSignature();
    b_.ExpectSignature();
    CompareObject();
    return difference_;
  }

 private:
  // Records the first difference; false, so that the walk stops.
  bool Differ(std::string what) {
    // Parts are joined by dots, except that an index follows its owner directly: "Form1",
    // "Columns", "[2]", "Caption" become "Form1.Columns[2].Caption".
    if (!difference_) {
      std::string place;
      for (const std::string& part : place_) {
        if (!place.empty() && part[0] != '[') place += '.';
        place += part;
      }
      difference_ = FormDifference{place, std::move(what)};
    }
    return false;
  }

  // Compares prefix, class, name, properties and then the child objects, in stream order, which is
  // also the order both readers must follow. Children are matched by position, so the same objects
  // in another order are a difference.
  bool CompareObject() {
    if (++nesting_ > kMaxNesting) throw EReadError(kNestingTooDeep);
    const FormReader::ObjectPrefix pa = a_.ReadObjectPrefix();
    const FormReader::ObjectPrefix pb = b_.ReadObjectPrefix();
    const std::string class_a = a_.ReadShortString();
    const std::string class_b = b_.ReadShortString();
    const std::string name_a = a_.ReadShortString();
    const std::string name_b = b_.ReadShortString();
    // Pushed before the names are compared, so that a difference in them is already reported at
    // this object. An object without a name is shown by its class.
    place_.push_back(name_a.empty() ? class_a : name_a);
    if (class_a != class_b || name_a != name_b) return Differ("the object's name or class differs");
    // The prefix has four flag bits; the highest of them is left out of the comparison.
    if ((pa.flags & 7) != (pb.flags & 7)) return Differ("the object's kind (object, inherited, inline) differs");
    if (pa.child_position != pb.child_position) return Differ("the object's child position differs");
    if (!CompareProperties()) return false;
    for (std::size_t child = 0;; ++child) {
      const bool end_a = a_.AtListEnd();
      const bool end_b = b_.AtListEnd();
      // When `a` has ended and `b` has not, `b` holds something extra: the messages of this class
      // call `b` the text.
      if (end_a != end_b) return Differ(end_a ? "an object more in the text" : "an object is missing");
      if (end_a) break;
      if (!CompareObject()) return false;
    }
    a_.TakeListEnd();
    b_.TakeListEnd();
    place_.pop_back();
    --nesting_;
    return true;
  }

  // Reads name and value pairs up to the list end and takes that end too. It serves objects and
  // collection items alike. Properties are matched in order, not looked up by name, so two swapped
  // properties are reported at the first of them.
  bool CompareProperties() {
    for (;;) {
      const bool end_a = a_.AtListEnd();
      const bool end_b = b_.AtListEnd();
      if (end_a != end_b) return Differ(end_a ? "a property more in the text" : "a property is missing");
      if (end_a) break;
      const std::string name_a(a_.ReadPropertyName());
      const std::string name_b(b_.ReadPropertyName());
      place_.push_back(name_a);
      if (name_a != name_b) return Differ("another property stands here (" + name_b + ")");
      if (!CompareValue()) return false;
      place_.pop_back();
    }
    a_.TakeListEnd();
    b_.TakeListEnd();
    return true;
  }

  // Reads the value raw, without making its text. The tag is only peeked at here, since the
  // reader's own method takes it, and it is kept because Text and the comparison of floats need
  // the exact type. For names, ReadIdentValue turns the constant tags into words, so a TrueTag
  // equals an identifier "True".
  Scalar ReadScalar(FormReader& reader, Kind kind) {
    Scalar s;
    s.kind = kind;
    s.tag = reader.PeekTag();
    switch (kind) {
      case Kind::kInteger:
        s.integer = (s.tag & 0x7F) == Int64Tag ? reader.ReadInt64Value() : reader.ReadIntegerValue();
        break;
      case Kind::kFloat:
        switch (s.tag & 0x7F) {
          case SingleTag: {
            const float f = reader.ReadSingleValue();
            std::memcpy(s.bits, &f, 4);
            break;
          }
          case DateTag: {
            const double d = reader.ReadDateValue();
            std::memcpy(s.bits, &d, 8);
            break;
          }
          case CurrencyTag: {
            const std::int64_t count = reader.ReadCurrencyValue();
            std::memcpy(s.bits, &count, 8);
            break;
          }
          default:
            reader.ReadExtendedValue().ToBytes(s.bits);
        }
        break;
      default:
        s.name = reader.ReadIdentValue();
    }
    return s;
  }

  // Numbers and names are compared in two stages, first raw and then as text, and may differ in
  // kind. Other values must be of one kind and are compared piece by piece. On true, both readers
  // stand just behind the value, which the loops of the callers rely on.
  bool CompareValue() {
    const Kind ka = KindOf(a_.PeekTag());
    const Kind kb = KindOf(b_.PeekTag());
    const bool scalar_a = ka == Kind::kInteger || ka == Kind::kFloat || ka == Kind::kName;
    const bool scalar_b = kb == Kind::kInteger || kb == Kind::kFloat || kb == Kind::kName;
    if (scalar_a && scalar_b) {
      const Scalar sa = ReadScalar(a_, ka);
      const Scalar sb = ReadScalar(b_, kb);
      // Equal raw values need no text, which spares the formatting in the common case. For floats
      // the tags must match too: the same eight bytes mean one number as a date and another as a
      // currency.
      if (ka == kb) {
        if (ka == Kind::kInteger && sa.integer == sb.integer) return true;
        if (ka == Kind::kName && sa.name == sb.name) return true;
        if (ka == Kind::kFloat && (sa.tag & 0x7F) == (sb.tag & 0x7F) &&
            std::memcmp(sa.bits, sb.bits, sizeof sa.bits) == 0) {
          return true;
        }
      }
      // Reached by values whose raw forms differ but which may still print alike, such as two
      // dates that part only beyond the 15th digit, or a zero and a negative zero.
      const std::string ta = sa.Text();
      const std::string tb = sb.Text();
      if (ta == tb) return true;
      return Differ("the value differs (" + ta + " and " + tb + ")");
    }
    if (ka != kb) return Differ("the kind of value differs");
    switch (ka) {
      case Kind::kString: {
        // Each view lives in its own reader until that reader's next read.
        const std::string_view sa = a_.ReadStringValueView();
        if (sa != b_.ReadStringValueView()) return Differ("the string differs");
        return true;
      }
      // A list within a list adds a second index to the place, as in "[1][0]". The nesting count
      // is shared with objects and collections and limits the depth of the recursion.
      case Kind::kList: {
        if (++nesting_ > kMaxNesting) throw EReadError(kNestingTooDeep);
        a_.TakeTag();
        b_.TakeTag();
        for (std::size_t index = 0;; ++index) {
          const bool end_a = a_.AtListEnd();
          const bool end_b = b_.AtListEnd();
          if (end_a != end_b) return Differ(end_a ? "an element more in the text" : "an element is missing");
          if (end_a) break;
          place_.push_back("[" + std::to_string(index) + "]");
          if (!CompareValue()) return false;
          place_.pop_back();
        }
        a_.TakeListEnd();
        b_.TakeListEnd();
        --nesting_;
        return true;
      }
      // A set is a row of short strings closed by an empty one. If one set is shorter, its empty
      // string meets a name of the other and differs, so the loop cannot run past either end. The
      // order of the names counts.
      case Kind::kSet: {
        a_.TakeTag();
        b_.TakeTag();
        for (;;) {
          const std::string ma = a_.ReadShortString();
          const std::string mb = b_.ReadShortString();
          if (ma != mb) return Differ("the set differs");
          if (ma.empty()) return true;
        }
      }
      // An item is an optional integer, its order value, then a list tag and properties up to a
      // list end. CompareProperties takes that end, and the collection has one more of its own.
      case Kind::kCollection: {
        if (++nesting_ > kMaxNesting) throw EReadError(kNestingTooDeep);
        a_.TakeTag();
        b_.TakeTag();
        for (std::size_t index = 0;; ++index) {
          const bool end_a = a_.AtListEnd();
          const bool end_b = b_.AtListEnd();
          if (end_a != end_b) return Differ(end_a ? "an item more in the text" : "an item is missing");
          if (end_a) break;
          place_.push_back("[" + std::to_string(index) + "]");
          const std::uint8_t ta = a_.PeekTag();
          const std::uint8_t tb = b_.PeekTag();
          const bool order_a = ta >= Int8Tag && ta <= Int32Tag;
          const bool order_b = tb >= Int8Tag && tb <= Int32Tag;
          // Checked before reading: if one side alone has an order value, reading it from both
          // would fail on the other side's list tag.
          if (order_a != order_b) return Differ("the item's order value differs");
          if (order_a && a_.ReadIntegerValue() != b_.ReadIntegerValue()) {
            return Differ("the item's order value differs");
          }
          a_.ExpectTag(ListTag);
          b_.ExpectTag(ListTag);
          if (!CompareProperties()) return false;
          place_.pop_back();
        }
        a_.TakeListEnd();
        b_.TakeListEnd();
        --nesting_;
        return true;
      }
      // A four-byte count comes first, low byte first, and one below zero stands for no data, as
      // in SkipValue. The data is compared in blocks, so its size does not decide the memory used:
      // 10000 bytes go as 4096, 4096 and 1808.
      case Kind::kBinary: {
        a_.TakeTag();
        b_.TakeTag();
        unsigned char count_a[4], count_b[4];
        a_.ReadBytes(count_a, 4);
        b_.ReadBytes(count_b, 4);
        auto count = [](const unsigned char* c) {
          const auto n = static_cast<std::int32_t>(FormReader::LittleEndian32(c));
          return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
        };
        std::size_t n = count(count_a);
        if (n != count(count_b)) return Differ("the binary data differs in length");
        unsigned char block_a[4096], block_b[4096];
        while (n > 0) {
          const std::size_t m = n < sizeof block_a ? n : sizeof block_a;
          a_.ReadBytes(block_a, m);
          b_.ReadBytes(block_b, m);
          if (std::memcmp(block_a, block_b, m) != 0) return Differ("the binary data differs");
          n -= m;
        }
        return true;
      }
      default:
        // A tag that no conversion writes: the conversion would have failed.
        return Differ("a value of unknown kind");
    }
  }

  FormReader a_;
  FormReader b_;
  // The path from the root to the value being compared. Entries are popped after a successful
  // comparison alone, so that at a difference the full path is still here.
  std::vector<std::string> place_;
  std::optional<FormDifference> difference_;
  int nesting_ = 0;
};

}  // namespace

std::optional<FormDifference> CompareFormStreams(ByteStream& a, ByteStream& b,
                                                 TextEncoding encoding) {
  // The Comparison is destroyed before the function returns, and with it the readers, which move
  // `a` and `b` back to just behind the last byte used.
  return Comparison(a, b, encoding).Run();
}

}  // namespace quillgate
