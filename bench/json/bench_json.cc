// Parse and re-encode throughput of our reader and writer beside
// nlohmann::json and simdjson's DOM on the same inputs, in the same run, and
// the typed decode of a presentation reply (its view read packed) beside
// simdjson's DOM parse of the same text. After the Google Benchmark table,
// prints the throughput ratios.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "json/codec.h"
#include "json/document.h"
#include "json/writer.h"
#include "node/records.h"

namespace {

// A 4 MiB presentation-shaped document: a view of about a million byte
// values plus a few hundred log lines.
const std::string& presentation_text() {
  // An immediately invoked lambda builds the text once into a function-local static, so every
  // benchmark reads the same bytes. The fixed seed 7 makes the view values and log timings repeat
  // from run to run.
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string s =
        R"({"session":{"id":")" + std::string(64, 'a') +
        R"(","selector":{"kind":"exact","build_id":")" + std::string(64, 'b') +
        R"("},"resolved_build_id":")" + std::string(64, 'b') +
        R"(","root_volume":"00112233445566778899aabbccddeeff","session_volume":"00112233445566778899aabbccddeeff","creator":"00112233445566778899aabbccddeeff","update_authority":"creator"},"view":[)";
    // The leading `],` closes the view array before the logs array opens.
    std::string logs = R"(],"logs":[)";
    for (int i = 0; i < 300; ++i) {
      if (i) logs += ',';
      logs += "\"[app] frame " + std::to_string(i) + " rendered in " + std::to_string(rng() % 900) +
              " \\u00b5s; state \\\"ok\\\" \"";
    }
    std::string tail =
        logs +
        R"(],"invitation":"https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs","availability":"ready","update":null})";
    // View numbers are appended until `s + tail + 4` reaches the target. The last append adds at
    // most 4 bytes (`,255`), so before it `s + tail` was at most 4194299. The finished text
    // therefore stays under 4194304 bytes.
    constexpr std::size_t kTarget = 4 * 1024 * 1024;
    // `first` suppresses the comma before the first element, keeping the view a valid array.
    bool first = true;
    while (s.size() + tail.size() + 4 < kTarget) {
      if (!first) s += ',';
      first = false;
      s += std::to_string(rng() % 256);
    }
    return s + tail;
  }();
  return text;
}

// This request is about a hundred bytes, so per-call overhead dominates here, unlike in the 4 MiB
// document.
const std::string& small_request() {
  static const std::string text = R"({"op":"input","session":")" + std::string(64, 'c') +
                                  R"(","kind":2,"target":7,"data":[104,105]})";
  return text;
}

// The reporter and `print_ratios` share this map, keyed by registered benchmark name.
std::map<std::string, double>& rates() {
  static std::map<std::string, double> r;
  return r;
}

// `SetBytesProcessed` makes the library report a `bytes_per_second` counter, which `RatioReporter`
// reads.
void record(benchmark::State& state, const std::string& name, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  (void)name;
}

// `fn` runs once per iteration on the same input string.
template <class Fn>
void run(benchmark::State& state, const std::string& input, Fn fn) {
  for (auto _ : state) fn(input);
  record(state, "", input.size());
}

void BM_ours_parse(benchmark::State& state, const std::string* input) {
  run(state, *input, [](const std::string& in) {
    auto doc = tovanel::json::Document::parse(in);
    benchmark::DoNotOptimize(doc);
  });
}
void BM_ours_roundtrip(benchmark::State& state, const std::string* input) {
  run(state, *input, [](const std::string& in) {
    auto doc = tovanel::json::Document::parse(in);
    // Parse and encode both sit inside the timed loop. Roundtrip throughput is counted over input
    // bytes, not output size.
    std::string out = tovanel::json::encode(doc->root());
    benchmark::DoNotOptimize(out);
  });
}
// Text to a node::Presentation, the way a client reads an input reply.
void BM_presentation_decode(benchmark::State& state, const std::string* input) {
  run(state, *input, [&state](const std::string& in) {
    auto p = tovanel::json::from_json<tovanel::node::Presentation>(in);
    // A failed decode skips the benchmark with the decoder's error text.
    if (!p) state.SkipWithError(p.error().to_string().c_str());
    benchmark::DoNotOptimize(p);
  });
}

void BM_nlohmann_parse(benchmark::State& state, const std::string* input) {
  run(state, *input, [](const std::string& in) {
    auto doc = nlohmann::ordered_json::parse(in);
    benchmark::DoNotOptimize(doc);
  });
}
void BM_nlohmann_roundtrip(benchmark::State& state, const std::string* input) {
  run(state, *input, [](const std::string& in) {
    auto doc = nlohmann::ordered_json::parse(in);
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out);
  });
}
void BM_simdjson_parse(benchmark::State& state, const std::string* input) {
  // The parser and the padded copy are made once, outside the loop. simdjson needs padding after
  // the text, and a reused parser keeps its buffers across iterations.
  simdjson::dom::parser parser;
  simdjson::padded_string padded(*input);
  for (auto _ : state) {
    auto doc = parser.parse(padded);
    benchmark::DoNotOptimize(doc);
  }
  record(state, "", input->size());
}
void BM_simdjson_roundtrip(benchmark::State& state, const std::string* input) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(*input);
  for (auto _ : state) {
    simdjson::dom::element doc = parser.parse(padded);
    // `minify` writes compact text from the DOM, the counterpart of `encode` and `dump`.
    std::string out = simdjson::minify(doc);
    benchmark::DoNotOptimize(out);
  }
  record(state, "", input->size());
}

// Collects bytes/second per benchmark so that ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Rates are stored before the table is printed, keyed by the same names `print_ratios`
      // builds.
      if (it != run.counters.end()) rates()[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_ratios() {
  auto& r = rates();
  std::printf("\nThroughput ratios (ours / peer; >1 means ours is faster):\n");
  // A rate that is absent reads as 0 through `operator[]`, and that row is skipped. For example,
  // ours at 800 MB/s against nlohmann at 100 MB/s prints x8.00.
  for (const char* input : {"presentation", "request"}) {
    for (const char* what : {"parse", "roundtrip"}) {
      std::string suffix = std::string("/") + input;
      double ours = r[std::string("ours_") + what + suffix];
      double nl = r[std::string("nlohmann_") + what + suffix];
      double simd = r[std::string("simdjson_") + what + suffix];
      if (ours == 0 || nl == 0 || simd == 0) continue;
      std::printf("  %-9s %-12s ours %8.1f MB/s | vs nlohmann x%.2f | vs simdjson x%.2f\n", what,
                  input, ours / 1e6, ours / nl, ours / simd);
    }
  }
  const double decode = r["presentation_decode/presentation"];
  const double simd = r["simdjson_parse/presentation"];
  if (decode != 0 && simd != 0) {
    std::printf(
        "\nPresentation decode (text to record) %8.1f MB/s | simdjson DOM parse %8.1f MB/s | "
        "x%.2f\n",
        decode / 1e6, simd / 1e6, decode / simd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string* big = &presentation_text();
  const std::string* small = &small_request();
  // Six benchmarks are registered per input, each bound to a pointer to one of the static texts.
  for (auto [name, input] : {std::pair{"presentation", big}, std::pair{"request", small}}) {
    std::string n(name);
    benchmark::RegisterBenchmark(("ours_parse/" + n).c_str(), BM_ours_parse, input);
    benchmark::RegisterBenchmark(("nlohmann_parse/" + n).c_str(), BM_nlohmann_parse, input);
    benchmark::RegisterBenchmark(("simdjson_parse/" + n).c_str(), BM_simdjson_parse, input);
    benchmark::RegisterBenchmark(("ours_roundtrip/" + n).c_str(), BM_ours_roundtrip, input);
    benchmark::RegisterBenchmark(("nlohmann_roundtrip/" + n).c_str(), BM_nlohmann_roundtrip, input);
    benchmark::RegisterBenchmark(("simdjson_roundtrip/" + n).c_str(), BM_simdjson_roundtrip, input);
  }
  // The typed decode is registered only for the presentation text.
  benchmark::RegisterBenchmark("presentation_decode/presentation", BM_presentation_decode, big);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Ratios are printed after `Shutdown`, once every run has passed through the reporter.
  print_ratios();
  return 0;
}
