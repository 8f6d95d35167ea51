// The help texts of quillgate-cli: the whole one for "--help", and one per
// command for "COMMAND --help" and for a mistake in that command's usage.
// Each option has a line of its own, "  --name ARG   description", with any
// further lines of its description indented to the same column.
#pragma once

#include <string>

#include "cli/options.h"

namespace quillgate::cli {

// Every command with its options, and the exit statuses.
std::string UsageText();

// One command's synopsis, options and exit statuses.
std::string CommandHelp(Command command);

}  // namespace quillgate::cli
