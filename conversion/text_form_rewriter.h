// A text form rewritten in place for a target encoding, changing only what
// must change, so that a repository's diff shows only the strings that
// became readable:
//  - each string that holds #n codes of printable characters is written
//    anew as the writer writes it in the target, broken by the writer's
//    rule, at the writer's indentation, with the file's own line ends
//    (unless that gives the text it has); every other string stays as it
//    is, '' and #13 included;
//  - everything else stays byte for byte, numbers, names, binary data and
//    line ends included; only in another encoding are its characters
//    written in that encoding (a byte-order mark before UTF-8).
//
//   object Form1: TForm1               object Form1: TForm1
//     Left = 8                 ->        Left = 8
//     Caption = #25991#26412             Caption = '文本'      (936, or UTF-8)
//   end                                end
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/form_conversion.h"

namespace quillgate {

struct RewrittenText {
  std::string text;
  std::size_t strings_rewritten = 0;
  // Characters that the code page cannot hold (kAnsi), written as "?" or as
  // a closest fit.
  std::size_t lost_characters = 0;
  // The text differs from the one given.
  bool changed = false;
  // The values of the text given, as ReadTextForm gives them (kUnicode).
  std::string values;
};

// Rewrites the whole text form `text` for `target`, kAnsi or kUtf8. Raises
// EParserError for a text that ReadTextForm refuses. The values of the
// result are those of `text`, but for the lost characters.
RewrittenText RewriteTextForm(std::string_view text, FormTarget target);

}  // namespace quillgate
