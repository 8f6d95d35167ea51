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

#include "conversion/form_compare.h"
#include "conversion/form_conversion.h"
#include "conversion/form_reader.h"
#include "conversion/text_form_reader.h"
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

// The ANSI text of a generated form, made once per benchmark.
std::string TextOf(const std::string& binary, TextEncoding encoding = TextEncoding::kAnsi) {
  MemoryViewStream input(binary);
  MemoryStream text;
  ConvertBinaryForm(input, text, nullptr, encoding);
  return std::move(text.Bytes());
}

void Rates(benchmark::State& state, std::size_t input_size) {
  const auto bytes = static_cast<std::int64_t>(input_size) * state.iterations();
  state.SetBytesProcessed(bytes);
  state.counters["input_MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// The text reader alone: a text form's values read into the stream that
// the writer takes, in bytes of text per second.
void ReadText(benchmark::State& state, FormCorpus corpus, int code_page) {
  SetCodePage(code_page);
  const std::string text =
      TextOf(GenerateBinaryForm(corpus, static_cast<std::size_t>(state.range(0))));
  std::string values;
  for (auto _ : state) {
    values.clear();
    try {
      ReadTextForm(text, values, StringKinds::kUnicode);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    benchmark::DoNotOptimize(values.data());
  }
  Rates(state, text.size());
}

// A text form printed in the ANSI code page: reader and writer.
void ConvertText(benchmark::State& state, FormCorpus corpus, int code_page) {
  SetCodePage(code_page);
  const std::string text =
      TextOf(GenerateBinaryForm(corpus, static_cast<std::size_t>(state.range(0))));
  MemoryStream output;
  for (auto _ : state) {
    output.Bytes().clear();
    output.Seek(0, SeekOrigin::kBegin);
    try {
      ConvertTextForm(text, output, FormTarget::kAnsi);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    benchmark::DoNotOptimize(output.Bytes().data());
  }
  Rates(state, text.size());
}

// What a conversion adds to check its result: the text read back, and its
// values compared with the binary form's. In bytes of binary form per
// second, as Convert, so that (1 / Verify + 1 / Convert) / (1 / Convert)
// is the cost of a checked conversion against an unchecked one.
void Verify(benchmark::State& state, FormCorpus corpus, int code_page) {
  SetCodePage(code_page);
  const std::string binary = GenerateBinaryForm(corpus, static_cast<std::size_t>(state.range(0)));
  const std::string text = TextOf(binary);
  MemoryViewStream header(binary);
  SkipResourceHeader(header);
  const std::string_view source = std::string_view(binary).substr(static_cast<std::size_t>(header.Position()));
  std::string values;
  for (auto _ : state) {
    values.clear();
    try {
      ReadTextForm(text, values, StringKinds::kUnicode);
      MemoryViewStream a(source);
      MemoryViewStream b(values);
      if (CompareFormStreams(a, b, TextEncoding::kAnsi)) {
        state.SkipWithError("the text differs from its form");
        break;
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  Rates(state, binary.size());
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
// The UTF-8 text form file, byte-order mark and apostrophes written twice.
BENCHMARK_CAPTURE(Convert, typical_utf8_form, FormCorpus::kTypical, 1252, TextEncoding::kUtf8Form)
    ->Arg(kMiB);

BENCHMARK_CAPTURE(ReadText, typical, FormCorpus::kTypical, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(ReadText, string_heavy, FormCorpus::kStringHeavy, 936)->Arg(kMiB);
BENCHMARK_CAPTURE(ReadText, float_heavy, FormCorpus::kFloatHeavy, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(ConvertText, typical, FormCorpus::kTypical, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(ConvertText, string_heavy, FormCorpus::kStringHeavy, 936)->Arg(kMiB);
BENCHMARK_CAPTURE(ConvertText, float_heavy, FormCorpus::kFloatHeavy, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(Verify, typical, FormCorpus::kTypical, 1252)->Arg(kMiB);
BENCHMARK_CAPTURE(Verify, string_heavy, FormCorpus::kStringHeavy, 936)->Arg(kMiB);
BENCHMARK_CAPTURE(Verify, float_heavy, FormCorpus::kFloatHeavy, 1252)->Arg(kMiB);

}  // namespace
}  // namespace quillgate
