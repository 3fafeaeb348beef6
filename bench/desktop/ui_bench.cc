// Offscreen costs of the desktop UI: one keystroke in a text editor from the
// key event to the end of its repaint, on a 64 KiB single line (the input
// limit of app fields) and on a short one; the editor's prepaint alone; and
// painting a window of 256 controls (the control limit of an app view), and
// the same grid of the toolkit's own push buttons and check boxes, with the
// ratio of the two printed at the end.
// Each iteration is one operation, so the reported time is per operation.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/desktop/control_grid.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/widgets/ui_setup.h"

namespace {

using tovanel::desktop::Control;
using tovanel::desktop::ControlSpec;
using tovanel::desktop::TextEditor;

constexpr std::size_t kLongBytes = 64 * 1024;

// Mixed-script prose: Latin with accents, CJK, Arabic and emoji.
std::string long_text() {
  const std::string sentence =
      "The caf\u00e9 serves cr\u00e8me br\u00fbl\u00e9e, "
      "\u6f22\u5b57\u304b\u306a\u4ea4\u3058\u308a, "
      "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
      "\U0001F44D\U0001F3FD and more words. ";
  std::string text;
  while (text.size() + sentence.size() <= kLongBytes) text += sentence;
  while (text.size() < kLongBytes) text += 'x';
  return text;
}

// An editor in a shown window with focus, the caret in the middle of its
// text, laid out once.
struct EditorWindow {
  explicit EditorWindow(const std::string& text) {
    editor = new TextEditor(text, "bench:editor", &window);
    editor->setGeometry(10, 10, 400, editor->sizeHint().height());
    window.resize(420, 60);
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    editor->setFocus();
    editor->accessibility_set_selection(text.size() / 4, text.size() / 4);
    editor->repaint();
  }
  QWidget window;
  TextEditor* editor = nullptr;
};

void keystroke(TextEditor& editor, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&editor, &press);
  editor.repaint();  // synchronous: prepaint and paint
}

// Typing a character and deleting it again: two keystrokes per iteration,
// reported per keystroke.
void run_keystrokes(benchmark::State& state, const std::string& text) {
  EditorWindow w(text);
  for (auto _ : state) {
    keystroke(*w.editor, Qt::Key_A, QStringLiteral("a"));
    keystroke(*w.editor, Qt::Key_Backspace, QString());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
  state.counters["per_keystroke_us"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

void BM_KeystrokeLongLine(benchmark::State& state) {
  run_keystrokes(state, long_text());
}
void BM_KeystrokeShortLine(benchmark::State& state) {
  run_keystrokes(state, "A short field value");
}

void run_prepaint(benchmark::State& state, const std::string& text) {
  EditorWindow w(text);
  for (auto _ : state) {
    w.editor->prepaint();
    benchmark::DoNotOptimize(w.editor->layout());
  }
}

void BM_PrepaintLongLine(benchmark::State& state) {
  run_prepaint(state, long_text());
}
void BM_PrepaintShortLine(benchmark::State& state) {
  run_prepaint(state, "A short field value");
}

// A prepaint after an edit: the shaping cache has to reshape one chunk.
void BM_PrepaintLongLineAfterEdit(benchmark::State& state) {
  EditorWindow w(long_text());
  bool typed = false;
  for (auto _ : state) {
    state.PauseTiming();
    w.editor->run(typed ? tovanel::desktop::EditorCommand::Backspace
                        : tovanel::desktop::EditorCommand::MoveLeft);
    if (!typed) w.editor->replace_text_in_range(std::nullopt, "a");
    typed = !typed;
    state.ResumeTiming();
    w.editor->prepaint();
  }
}

using tovanel::bench::grid_checkbox;
using tovanel::bench::grid_disabled;
using tovanel::bench::grid_label;
using tovanel::bench::kGridColumns;
using tovanel::bench::kGridControls;
using tovanel::bench::paint_grid;

void BM_Paint256Controls(benchmark::State& state) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  for (int i = 0; i < kGridControls; ++i) {
    static constexpr tovanel::runtime::ButtonStyle kStyles[] = {
        tovanel::runtime::ButtonStyle::standard, tovanel::runtime::ButtonStyle::primary,
        tovanel::runtime::ButtonStyle::destructive};
    static constexpr tovanel::runtime::CheckState kStates[] = {tovanel::runtime::CheckState::off,
                                                               tovanel::runtime::CheckState::on,
                                                               tovanel::runtime::CheckState::mixed};
    const ControlSpec spec =
        grid_checkbox(i) ? ControlSpec::checkbox(grid_label(i), kStates[i % 3], grid_disabled(i))
                         : ControlSpec::button(grid_label(i), kStyles[i % 3], grid_disabled(i));
    grid->addWidget(new Control(static_cast<std::uint32_t>(i + 1), spec, {},
                                "bench:control:" + std::to_string(i)),
                    i / kGridColumns, i % kGridColumns);
  }
  paint_grid(state, window);
}

// The peer: the toolkit's own controls in the same grid.
void BM_Paint256PeerControls(benchmark::State& state) {
  QWidget window;
  tovanel::bench::build_peer_grid(window);
  paint_grid(state, window);
}

BENCHMARK(BM_KeystrokeLongLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeShortLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintLongLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintLongLineAfterEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintShortLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint256Controls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint256PeerControls)->Unit(benchmark::kMicrosecond);

// The console report, followed by the ratio of our grid's paint cost to the
// peer grid's (CPU time per paint, averaged over repetitions) when both ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Single runs, or the means of repetitions when only those are shown.
      const bool single = run.run_type == Run::RT_Iteration;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (!single && !mean) continue;
      const std::string& name = run.run_name.function_name;
      if (name == "BM_Paint256Controls")
        (single ? ours_ : ours_mean_).add(run.GetAdjustedCPUTime());
      if (name == "BM_Paint256PeerControls")
        (single ? peer_ : peer_mean_).add(run.GetAdjustedCPUTime());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const Mean& ours = ours_.count > 0 ? ours_ : ours_mean_;
    const Mean& peer = peer_.count > 0 ? peer_ : peer_mean_;
    if (ours.count == 0 || peer.count == 0) return;
    std::printf("Paint256Controls ours/peer CPU time: %.3f us / %.3f us = %.2f\n", ours.mean(),
                peer.mean(), ours.mean() / peer.mean());
  }

 private:
  struct Mean {
    double sum = 0;
    int count = 0;
    void add(double value) {
      sum += value;
      ++count;
    }
    [[nodiscard]] double mean() const { return sum / count; }
  };
  Mean ours_;
  Mean peer_;
  Mean ours_mean_;
  Mean peer_mean_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
