// Per-cell value conversions over a million values, as result tables run
// them: numbers to whole numbers and to text, texts to numbers and dates, and
// key comparison; std::to_chars and std::from_chars as the baselines.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "kiv/variant.hpp"

namespace {

using kiv::Variant;

// Every pass must handle exactly this many values, because SetRate multiplies it by the number of
// passes.
constexpr std::size_t kValues = 1'000'000;

// Sevenths mostly have no short decimal form, which makes number-to-text work long: index 1 is
// 0.142857..., while index 7 is exactly 1.
const std::vector<Variant>& Doubles() {
  static const std::vector<Variant> values = [] {
    std::vector<Variant> v;
    v.reserve(kValues);
    for (std::size_t i = 0; i < kValues; ++i) v.emplace_back(static_cast<double>(i) / 7.0);
    return v;
  }();
  return values;
}

// Eighths are exact in binary and need at most three decimals: index 3 is 0.375.
const std::vector<Variant>& NumberTexts() {
  static const std::vector<Variant> values = [] {
    std::vector<Variant> v;
    v.reserve(kValues);
    for (std::size_t i = 0; i < kValues; ++i) v.emplace_back(kiv::CStr(static_cast<double>(i) / 8));
    return v;
  }();
  return values;
}

void SetRate(benchmark::State& state) {
  state.counters["values_per_s"] =
      benchmark::Counter(static_cast<double>(kValues) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_CLngOfDouble(benchmark::State& state) {
  const auto& values = Doubles();
  for (auto _ : state) {
    // The total is about 7.1e10, beyond 32 bits, although the largest single value is only 142857.
    std::int64_t sum = 0;
    for (const auto& v : values) sum += kiv::CLng(v);
    benchmark::DoNotOptimize(sum);
  }
  SetRate(state);
}
BENCHMARK(BM_CLngOfDouble)->Unit(benchmark::kMillisecond);

void BM_CStrOfDouble(benchmark::State& state) {
  const auto& values = Doubles();
  for (auto _ : state) {
    std::size_t size = 0;
    for (const auto& v : values) size += kiv::CStr(v).size();
    benchmark::DoNotOptimize(size);
  }
  SetRate(state);
}
BENCHMARK(BM_CStrOfDouble)->Unit(benchmark::kMillisecond);

void BM_ToCharsBaseline(benchmark::State& state) {
  const auto& values = Doubles();
  for (auto _ : state) {
    std::size_t size = 0;
    // The shortest round-trip form of a double takes at most 24 characters, so 32 are enough.
    // to_chars writes no terminator; the length is the returned pointer minus the buffer start.
    char buffer[32];
    for (const auto& v : values) {
      size += static_cast<std::size_t>(
          std::to_chars(buffer, buffer + sizeof buffer, *v.Get<double>()).ptr - buffer);
    }
    benchmark::DoNotOptimize(size);
  }
  SetRate(state);
}
BENCHMARK(BM_ToCharsBaseline)->Unit(benchmark::kMillisecond);

void BM_CDblOfText(benchmark::State& state) {
  const auto& values = NumberTexts();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& v : values) sum += kiv::CDbl(v);
    benchmark::DoNotOptimize(sum);
  }
  SetRate(state);
}
BENCHMARK(BM_CDblOfText)->Unit(benchmark::kMillisecond);

void BM_FromCharsBaseline(benchmark::State& state) {
  const auto& values = NumberTexts();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& v : values) {
      const std::string& text = *v.Get<std::string>();
      // Reset for each text, because from_chars leaves its output unchanged when it can't read a
      // number.
      double value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  SetRate(state);
}
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseDateTimeText(benchmark::State& state) {
  const std::string text = "2004-10-31 14:30:05";
  for (auto _ : state) {
    double sum = 0;
    // The result is dereferenced unchecked, which relies on the fixed text being a valid date and
    // time. 14:30:05 is second 52205 of the day, a day fraction of about 0.6042.
    for (std::size_t i = 0; i < kValues; ++i) sum += kiv::ParseDate(text)->Serial();
    benchmark::DoNotOptimize(sum);
  }
  SetRate(state);
}
BENCHMARK(BM_ParseDateTimeText)->Unit(benchmark::kMillisecond);

// The keys have equal length and differ only in letter case, so neither a length check nor a plain
// byte comparison settles the answer.
void BM_KeysEqualAscii(benchmark::State& state) {
  const std::string a = "Attribute Name 12";
  const std::string b = "ATTRIBUTE NAME 12";
  for (auto _ : state) {
    std::size_t equal = 0;
    for (std::size_t i = 0; i < kValues; ++i) equal += kiv::KeysEqual(a, b);
    benchmark::DoNotOptimize(equal);
  }
  SetRate(state);
}
// A pass makes a million calls, so a reported 20 ms means 20 ns per comparison.
BENCHMARK(BM_KeysEqualAscii)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which accepts the library's flags: --benchmark_filter=CStr runs only
// BM_CStrOfDouble.
BENCHMARK_MAIN();
