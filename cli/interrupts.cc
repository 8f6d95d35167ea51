#include "cli/interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace quillgate::cli {
namespace {

// Read by every thread of a batch; a lock-free atomic may be set from a
// signal handler.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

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
  int signal = interrupt_signal.load();
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace quillgate::cli
