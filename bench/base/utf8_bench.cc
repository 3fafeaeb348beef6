// UTF-8 validation throughput over ASCII (agent messages, JSON keys), mixed
// Latin text with short ASCII runs, and text with no ASCII at all.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.h"

namespace {

enum class Mix { ascii, latin, cjk };

std::string sample(Mix mix) {
  std::string text;
  while (text.size() < 256 * 1024) {
    switch (mix) {
      case Mix::ascii:
        text += R"({"op":"status","session":"abc123"}, )";
        break;
      case Mix::latin:
        text += "h\xc3\xa9llo w\xc3\xb6rld \xe6\x97\xa5\xe6\x9c\xac ";
        break;
      case Mix::cjk:
        text += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xf0\x9f\x98\x80";
        break;
    }
  }
  return text;
}

void BM_is_valid_utf8(benchmark::State& state, Mix mix) {
  const std::string text = sample(mix);
  for (auto _ : state) {
    bool valid = tovanel::base::is_valid_utf8(text);
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_is_valid_utf8, ascii, Mix::ascii);
BENCHMARK_CAPTURE(BM_is_valid_utf8, latin, Mix::latin);
BENCHMARK_CAPTURE(BM_is_valid_utf8, cjk, Mix::cjk);

}  // namespace

BENCHMARK_MAIN();
