// The sub-commands of quillgate-cli. Each gets its options, read and with
// --help and --codepage already answered, and gives the process's exit
// status.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace quillgate::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// check only: standard output could not be written, so the list is lost.
inline constexpr int kExitCheckOutput = 3;

int RunPrint(const Options& options);
int RunConvert(const Options& options);
int RunCheck(const Options& options);
int RunRestore(const Options& options);
int RunPrune(const Options& options);
int RunExtract(const Options& options);

// Thrown for bad usage; main prints the message and a pointer to --help
// and exits 2.
struct UsageError {
  std::string message;
};

// The program's name as standard error messages begin: "quillgate-cli".
inline constexpr const char kProgramName[] = "quillgate-cli";

}  // namespace quillgate::cli
