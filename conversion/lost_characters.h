// The one way every command and window words characters that a code page
// cannot hold.
#pragma once

#include <cstddef>
#include <string>

namespace quillgate {

// (1, 1252) -> "1 character cannot be written in code page 1252 and is
//              written as \"?\" or a similar character"
// (2, 932)  -> "2 characters cannot be written in code page 932 and are
//              written as \"?\" or a similar character"
inline std::string LostCharactersText(std::size_t lost, int code_page) {
  const bool one = lost == 1;
  return std::to_string(lost) + (one ? " character cannot" : " characters cannot") +
         " be written in code page " + std::to_string(code_page) + (one ? " and is" : " and are") +
         " written as \"?\" or a similar character";
}

}  // namespace quillgate
