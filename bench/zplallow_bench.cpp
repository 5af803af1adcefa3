// The sticker filter on labels that are mostly one ^GF graphic field, and the
// matcher beside RE2 on the same argument: time should grow linearly.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <random>
#include <string>

#include "match/regex.h"
#include "printing/zplallow.h"

namespace {

const char* kGraphicPattern = R"(^A,\d{1,7},\d{1,7},\d{1,4},[0-9A-Za-z:,!]*\s*$)";

// The argument of a ^GF command of about `size` bytes of hex data.
std::string graphicArgument(std::size_t size) {
  std::mt19937 rng(1);
  const char* hex = "0123456789ABCDEF";
  std::string data(size, '0');
  for (char& c : data) c = hex[rng() % 16];
  const std::string n = std::to_string(size);
  return "A," + n + "," + n + ",64," + data;
}

std::string graphicLabel(std::size_t size) {
  return "^XA^FO0,0" + std::string("^GF") + graphicArgument(size) + "^FS^XZ";
}

void Filter(benchmark::State& state) {
  const std::string label = graphicLabel(static_cast<std::size_t>(state.range(0)));
  if (!navo::checkZPLAllowed(label).empty()) state.SkipWithError("label refused");
  for (auto _ : state) benchmark::DoNotOptimize(navo::checkZPLAllowed(label));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * label.size()));
}

void Matcher(benchmark::State& state) {
  const std::string arg = graphicArgument(static_cast<std::size_t>(state.range(0)));
  const auto re = navo::Regex::compile(kGraphicPattern);
  if (!re || !re->matches(arg)) state.SkipWithError("no match");
  for (auto _ : state) benchmark::DoNotOptimize(re->matches(arg));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}

void RE2Latin1(benchmark::State& state) {
  const std::string arg = graphicArgument(static_cast<std::size_t>(state.range(0)));
  RE2::Options opt;
  opt.set_encoding(RE2::Options::EncodingLatin1);
  const RE2 re(kGraphicPattern, opt);
  if (!RE2::PartialMatch(arg, re)) state.SkipWithError("no match");
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(arg, re));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}

void RE2Utf8(benchmark::State& state) {
  const std::string arg = graphicArgument(static_cast<std::size_t>(state.range(0)));
  const RE2 re(kGraphicPattern);
  if (!RE2::PartialMatch(arg, re)) state.SkipWithError("no match");
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(arg, re));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * arg.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t kib : {1, 16, 128, 512}) b->Arg(kib * 1024);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Filter)->Apply(Sizes);
BENCHMARK(Matcher)->Apply(Sizes);
BENCHMARK(RE2Latin1)->Apply(Sizes);
BENCHMARK(RE2Utf8)->Apply(Sizes);

}  // namespace
