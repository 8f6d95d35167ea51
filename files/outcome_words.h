// One wording of each outcome of a conversion beyond "converted": the
// command line's lines and the window's notes both say it with these words,
// so that neither front end drops or rewords what the other tells.
#pragma once

#include <string>
#include <vector>

#include "files/in_place_update.h"

namespace quillgate {

// What stays of a converted form that should not, a line each, in the
// order told: its backup kept because the new names could not be made sure
// to be on disk (the folder that could not be flushed named), its backup
// that could not be deleted, and what of its permissions its text could
// not keep. Each line is "<path>: converted, but ..."; none for a form
// converted cleanly, with its backup deleted or kept as asked (or kept for
// lost characters, which LostCharactersText tells).
//   kNotDeleted ->
//     "p/a.dfm: converted, but its binary form file p/a.bindfm could not be
//      deleted: Permission denied. Once its text is as it should be, delete
//      p/a.bindfm yourself; a restore would put it back in place of the text"
//   kKeptUnflushed ->
//     "p/a.dfm: converted, but cannot make sure that its text is on disk (the
//      folder p could not be flushed: Input/output error); its binary form
//      file is kept as p/a.bindfm"
std::vector<std::string> ConvertedButLines(const FileConversionReport& report);

}  // namespace quillgate
