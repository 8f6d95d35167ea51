// Interrupts deferred during a batch. Ctrl-C, a hang-up or a termination in
// the middle of a file would leave its hidden text, or its form under the
// backup name, for `restore` to mend: the signal is noted instead, and the
// batch stops between two files.
#pragma once

namespace quillgate::cli {

// From here on SIGINT, SIGTERM and SIGHUP are noted, not acted on.
void DeferInterrupts();

// Whether one of them has come since.
bool InterruptNoted();

// Ends the process by the noted signal, so that a calling shell or script
// sees the interruption and stops too. Standard output is flushed first.
[[noreturn]] void DieOfInterrupt();

}  // namespace quillgate::cli
