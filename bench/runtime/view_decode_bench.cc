// Decoding cost of app views: a typical view of 256 controls, and a view at
// the 2,048-step limit. Reported as time per view and input bytes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "runtime/view_decoder.h"
#include "runtime/view_writer.h"

namespace tovanel::runtime {
namespace {

std::vector<std::uint8_t> write_or_die(const ViewNode& tree) {
  auto bytes = ViewWriter::write(tree);
  if (!bytes) std::abort();
  return *bytes;
}

// 256 controls in 16 rows: buttons, check boxes and fields with short texts.
std::vector<std::uint8_t> view_of_256_controls() {
  Column column;
  std::uint32_t id = 1;
  for (int row = 0; row < 16; ++row) {
    Row line;
    line.children.push_back(Text{0, "Row " + std::to_string(row)});
    for (int i = 0; i < 16; ++i, ++id) {
      switch (i % 3) {
        case 0:
          line.children.push_back(
              Button{id, ButtonStyle::primary, false, "Button " + std::to_string(id)});
          break;
        case 1:
          line.children.push_back(
              Checkbox{id, CheckState::on, false, "Option " + std::to_string(id)});
          break;
        default:
          line.children.push_back(
              Field{id, false, false, "value " + std::to_string(id), "placeholder"});
          break;
      }
    }
    column.children.push_back(std::move(line));
  }
  return write_or_die(ViewNode{Root{Palette{}, std::move(column)}});
}

// 2,048 records: the column's open and close records and 2,046 leaves.
std::vector<std::uint8_t> view_at_record_limit() {
  Column column;
  for (std::uint32_t i = 0; i < 2046; ++i) {
    if (i % 2 == 0) {
      column.children.push_back(Text{0, "Label number " + std::to_string(i)});
    } else {
      column.children.push_back(
          Button{i, ButtonStyle::standard, false, "Action " + std::to_string(i)});
    }
  }
  return write_or_die(ViewNode{Root{Palette{}, std::move(column)}});
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& view) {
  for (auto _ : state) {
    auto decoded = decode_view(view);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * view.size()));
  state.counters["view_bytes"] = static_cast<double>(view.size());
}

void BM_Decode256Controls(benchmark::State& state) {
  static const auto view = view_of_256_controls();
  decode(state, view);
}
BENCHMARK(BM_Decode256Controls)->Unit(benchmark::kMicrosecond);

void BM_Decode2048Records(benchmark::State& state) {
  static const auto view = view_at_record_limit();
  decode(state, view);
}
BENCHMARK(BM_Decode2048Records)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovanel::runtime

BENCHMARK_MAIN();
