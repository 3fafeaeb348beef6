// Offscreen costs of the log view with a 100,000-line log: `set` when
// nothing changed (the main window calls it on every render), `set` with one
// line appended, `set` under another key, and one paint of the scrolled
// view followed by a scroll step (the smoothness of scrolling). Each
// iteration is one operation.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "desktop/widgets/log_view.h"
#include "desktop/widgets/ui_setup.h"

namespace {

using tovanel::desktop::LogView;

constexpr std::size_t kLines = 100'000;

std::vector<std::string> log_lines(std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back("2026-12-12T22:00:00Z todo: item " + std::to_string(i) + " saved by peer 3f2a");
  return lines;
}

void BM_SetUnchanged(benchmark::State& state) {
  const auto lines = log_lines(kLines);
  LogView view;
  view.set("session", lines);
  for (auto _ : state) view.set("session", lines);
}

void BM_SetAppended(benchmark::State& state) {
  auto lines = log_lines(kLines);
  auto longer = lines;
  longer.push_back("one more line");
  LogView view;
  view.resize(600, 170);
  view.set("session", lines);
  view.scroll_to(LogView::ScrollPosition{50'000, 0});
  bool flip = false;
  for (auto _ : state) {
    view.set("session", flip ? lines : longer);
    flip = !flip;
  }
}

void BM_SetNewKey(benchmark::State& state) {
  const auto lines = log_lines(kLines);
  const auto other = log_lines(kLines - 1);
  LogView view;
  bool flip = false;
  for (auto _ : state) {
    view.set(flip ? "a" : "b", flip ? lines : other);
    flip = !flip;
  }
}

void BM_ScrollAndPaint(benchmark::State& state) {
  const auto lines = log_lines(kLines);
  LogView view;
  view.resize(600, 170);
  view.set("session", lines);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  std::size_t top = 40'000;
  for (auto _ : state) {
    view.scroll_to(LogView::ScrollPosition{top, 3});
    view.viewport()->render(&image);
    top = top + 1 < kLines ? top + 1 : 0;
  }
}

BENCHMARK(BM_SetUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAppended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetNewKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
