#include "cli/interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/process.h"

namespace quillgate::cli {
namespace {

// Read by every thread of a batch; a lock-free atomic may be set from a
// signal handler.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteInterrupt(int signal) { interrupt_signal = signal; }

}  // namespace

void DeferInterrupts() { CatchInterruptSignals(NoteInterrupt); }

bool InterruptNoted() { return interrupt_signal != 0; }

void DieOfInterrupt() {
  int signal = interrupt_signal.load();
  std::fflush(stdout);
  EndBySignal(signal);
}

}  // namespace quillgate::cli
