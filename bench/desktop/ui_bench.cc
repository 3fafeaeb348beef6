// Offscreen costs of the desktop UI: one keystroke in a text editor from the
// key event to the end of its repaint, on a 64 KiB single line (the input
// limit of app fields) and on a short one; the editor's prepaint alone; and
// painting a window of 256 controls (the control limit of an app view).
// Each iteration is one operation, so the reported time is per operation.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "desktop/widgets/controls.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/widgets/ui_setup.h"

namespace {

using tovanel::desktop::Control;
using tovanel::desktop::ControlKind;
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
      static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
}

void BM_KeystrokeLongLine(benchmark::State& state) { run_keystrokes(state, long_text()); }
void BM_KeystrokeShortLine(benchmark::State& state) { run_keystrokes(state, "A short field value"); }

void run_prepaint(benchmark::State& state, const std::string& text) {
  EditorWindow w(text);
  for (auto _ : state) {
    w.editor->prepaint();
    benchmark::DoNotOptimize(w.editor->layout());
  }
}

void BM_PrepaintLongLine(benchmark::State& state) { run_prepaint(state, long_text()); }
void BM_PrepaintShortLine(benchmark::State& state) { run_prepaint(state, "A short field value"); }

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

void BM_Paint256Controls(benchmark::State& state) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  for (int i = 0; i < 256; ++i) {
    const auto kind = i % 4 == 3 ? ControlKind::Checkbox : ControlKind::Button;
    const auto style = static_cast<std::uint8_t>(i % 3);
    ControlSpec spec{"Control " + std::to_string(i), kind, style, i % 7 == 0, {}};
    grid->addWidget(new Control(static_cast<std::uint32_t>(i + 1), spec, {},
                                "bench:control:" + std::to_string(i)),
                    i / 8, i % 8);
  }
  window.resize(1200, 1400);
  window.show();
  QApplication::processEvents();
  for (auto _ : state) window.repaint();
}

BENCHMARK(BM_KeystrokeLongLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeShortLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintLongLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintLongLineAfterEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepaintShortLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint256Controls)->Unit(benchmark::kMicrosecond);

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
