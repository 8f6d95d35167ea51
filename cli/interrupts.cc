#include "cli/interrupts.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace quillgate::cli {
namespace {

volatile std::sig_atomic_t interrupt_signal = 0;

void NoteInterrupt(int signal) { interrupt_signal = signal; }

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void DeferInterrupts() {
  for (int signal : kInterruptSignals) {
    struct sigaction current {};
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction noting {};
    noting.sa_handler = NoteInterrupt;
    sigfillset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(signal, &noting, nullptr);
  }
}

bool InterruptNoted() { return interrupt_signal != 0; }

void DieOfInterrupt() {
  int signal = interrupt_signal;
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace quillgate::cli
