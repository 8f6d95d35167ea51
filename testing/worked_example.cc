/*
 * Supplies one sample form in two matching shapes, a binary stream and its text. The stream is
 * joined from hex constants, with raw extra properties and children slotted in before the byte
 * that closes each list. The text is fixed and covers only the built-in part, so the two
 * correspond when both extras are empty.
 */
#include "testing/worked_example.h"

#include "testing/form_builder.h"

namespace quillgate::testing {
namespace {

constexpr char kHead[] =
    "54 50 46 30"                                    // TPF0
    "07 54 53 61 6D 70 6C 65 06 53 61 6D 70 6C 65";  // TSample Sample

// Holds no closing byte for the list as a whole; WorkedExampleStream adds it, which leaves room
// for more properties. A change here needs the same change in kText.
constexpr char kProperties[] =
    "04 4C 65 66 74 02 08"              // Left
    "06 4F 66 66 73 65 74 02 FF"        // Offset
    "05 57 69 64 74 68 03 E8 03"        // Width
    "05 43 6F 75 6E 74 04 A0 86 01 00"  // Count
    "07 43 61 70 74 69 6F 6E 06 08 49 74 27 73 0D 0A 6F 6B"
    "04 48 69 6E 74 12 04 00 00 00 57 00 69 00 64 00 65 00"
    "05 52 61 74 69 6F 05 00 00 00 00 00 00 00 A0 00 40"
    "05 53 63 61 6C 65 0F 00 00 C0 3F"
    "05 50 72 69 63 65 10 98 3A 00 00 00 00 00 00"
    "05 53 74 61 6D 70 11 00 00 00 00 D0 D5 E1 40"
    "03 42 69 67 13 00 F2 05 2A 01 00 00 00"
    "07 56 69 73 69 62 6C 65 08"
    "07 45 6E 61 62 6C 65 64 09"
    "05 41 6C 69 67 6E 07 08 61 6C 43 6C 69 65 6E 74"
    "04 4C 69 6E 6B 0D"
    "07 4F 70 74 69 6F 6E 73 0B 04 6F 70 74 41 04 6F 70 74 42 00"
    "0D 49 74 65 6D 73 2E 53 74 72 69 6E 67 73 01 06 03 6F 6E 65 06 03 74 77 6F 00"
    "04 44 61 74 61 0A 03 00 00 00 01 02 FF"
    "07 43 6F 6C 75 6D 6E 73 0E 02 03 01 05 57 69 64 74 68 02 0A 00"
    "01 05 57 69 64 74 68 02 14 00 00";

// A complete child object, so further children can follow it directly.
constexpr char kChild[] =
    "F3 02 02 06 54 43 68 69 6C 64 05 43 68 69 6C 64 04 54 65 78 74 06 00 00 00";

constexpr char kText[] =
    "object Sample: TSample\n"
    "  Left = 8\n"
    "  Offset = -1\n"
    "  Width = 1000\n"
    "  Count = 100000\n"
    "  Caption = 'It'#39's'#13#10'ok'\n"
    "  Hint = 'Wide'\n"
    "  Ratio = 2.5\n"
    "  Scale = 1.5s\n"
    "  Price = 15000c\n"
    "  Stamp = 36526.5d\n"
    "  Big = 5000000000\n"
    "  Visible = False\n"
    "  Enabled = True\n"
    "  Align = alClient\n"
    "  Link = nil\n"
    "  Options = [optA, optB]\n"
    "  Items.Strings = (\n"
    "    'one'\n"
    "    'two')\n"
    "  Data = {0102FF}\n"
    "  Columns = <\n"
    "    item [3]\n"
    "      Width = 10\n"
    "    end\n"
    "    item\n"
    "      Width = 20\n"
    "    end>\n"
    "  inherited Child: TChild [2]\n"
    "    Text = ''\n"
    "  end\n"
    "end\n";

}  // namespace

// Both arguments are appended as they are, without passing through Hex, so they must already be
// encoded bytes. The order matters: properties, their end byte, children, their end byte.
std::string WorkedExampleStream(std::string_view more_properties,
                                std::string_view more_children) {
  return Hex(kHead) + Hex(kProperties) + std::string(more_properties) +
         Hex("00") +  // end of properties
         Hex(kChild) + std::string(more_children) +
         Hex("00");  // end of children
}

// Lines in kText end in a bare newline; Crlf is applied to the whole text here.
std::string WorkedExampleText() { return Crlf(kText); }

}  // namespace quillgate::testing
