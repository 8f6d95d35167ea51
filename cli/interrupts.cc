#include "cli/interrupts.h"

#include <csignal>
#include <cstdio>

#include "platform/process.h"

namespace quillgate::cli {
namespace {

volatile std::sig_atomic_t interrupt_signal = 0;

void NoteInterrupt(int signal) { interrupt_signal = signal; }

}  // namespace

void DeferInterrupts() { CatchInterruptSignals(NoteInterrupt); }

bool InterruptNoted() { return interrupt_signal != 0; }

void DieOfInterrupt() {
  int signal = interrupt_signal;
  std::fflush(stdout);
  EndBySignal(signal);
}

}  // namespace quillgate::cli
