// Throughput of ConvertBinaryForm between memory streams, in bytes of binary
// input per second, for the three generated corpora (and two of them in the
// UTF-8 view); and the peak resident
// memory of a conversion of a 100 KiB and a 100 MiB form, which should be
// about the same: the reader and the writer work through fixed buffers.
//
// The memory runs come first so that the throughput runs, whose inputs and
// outputs live in memory, cannot raise the peak they report; where the
// kernel lets a process reset its peak (/proc/self/clear_refs), each memory
// run measures its own peak regardless of order (peak_reset = 1).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "conversion/text_form_writer.h"
#include "platform/byte_stream.h"
#include "platform/code_page.h"
#include "testing/counting_sink.h"
#include "testing/form_generator.h"

namespace quillgate {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;

// The value of a "Vm...:  N kB" line of /proc/self/status, in bytes; 0 when
// it cannot be read.
double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
        line[field.size()] == ':') {
      return std::stod(line.substr(field.size() + 1)) * 1024.0;
    }
  }
  return 0;
}

// Sets the peak resident size back to the current one.
bool ResetPeakRss() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

void PeakMemory(benchmark::State& state, FormCorpus corpus, int code_page) {
  SetCodePage(code_page);
  const auto size = static_cast<std::uint64_t>(state.range(0));
  const bool reset = ResetPeakRss();
  const double rss_before = StatusBytes("VmRSS");
  std::uint64_t input_size = 0;
  std::int64_t text_size = 0;
  for (auto _ : state) {
    GeneratedFormStream input(corpus, size);
    CountingSink output;
    try {
      ConvertBinaryForm(input, output);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    input_size = input.GeneratedSize();
    text_size = output.Size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(input_size) * state.iterations());
  state.counters["input_MB"] = static_cast<double>(input_size) / 1e6;
  state.counters["text_MB"] = static_cast<double>(text_size) / 1e6;
  state.counters["rss_before_MB"] = rss_before / 1e6;
  state.counters["peak_rss_MB"] = StatusBytes("VmHWM") / 1e6;
  state.counters["peak_reset"] = reset ? 1 : 0;
}

void Convert(benchmark::State& state, FormCorpus corpus, int code_page,
             TextEncoding encoding = TextEncoding::kAnsi) {
  SetCodePage(code_page);
  const std::string input = GenerateBinaryForm(corpus, static_cast<std::size_t>(state.range(0)));
  MemoryStream output;
  ConversionStats stats;
  for (auto _ : state) {
    MemoryViewStream source(input);
    // Keep the output's memory from one round to the next: the conversion
    // is measured, not the growth of a string.
    output.Bytes().clear();
    output.Seek(0, SeekOrigin::kBegin);
    try {
      ConvertBinaryForm(source, output, &stats, encoding);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    benchmark::DoNotOptimize(output.Bytes().data());
  }
  const auto bytes = static_cast<std::int64_t>(input.size()) * state.iterations();
  state.SetBytesProcessed(bytes);
  // The same rate in decimal megabytes, the unit the targets are given in.
  state.counters["input_MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["text_per_input"] =
      static_cast<double>(output.Bytes().size()) / static_cast<double>(input.size());
}

BENCHMARK_CAPTURE(PeakMemory, typical, FormCorpus::kTypical, 1252)
    ->Arg(100 * kKiB)
    ->Arg(100 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakMemory, string_heavy, FormCorpus::kStringHeavy, 936)
    ->Arg(100 * kKiB)
    ->Arg(100 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Convert, typical, FormCorpus::kTypical, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(Convert, string_heavy, FormCorpus::kStringHeavy, 936)->Arg(kMiB);
BENCHMARK_CAPTURE(Convert, float_heavy, FormCorpus::kFloatHeavy, 1252)->Arg(kMiB);
// The UTF-8 view that print --utf8 gives, which should be about as fast.
BENCHMARK_CAPTURE(Convert, typical_utf8, FormCorpus::kTypical, 1252, TextEncoding::kUtf8)
    ->Arg(kMiB);
BENCHMARK_CAPTURE(Convert, string_heavy_utf8, FormCorpus::kStringHeavy, 936, TextEncoding::kUtf8)
    ->Arg(kMiB);

}  // namespace
}  // namespace quillgate
