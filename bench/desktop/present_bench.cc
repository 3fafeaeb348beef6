// Offscreen cost of a presentation reaching a guest window, from
// GuestWindow::present to the end of the window's repaint, for a view of
// 256 controls (the control limit of an app view: fields, buttons and check
// boxes in rows):
// - the first presentation in a new window, which creates every widget;
// - a changed view (every label, check state, field value and the title
//   differ from the last);
// - a view in which one button's label differs from the last, what an app
//   sends for most keystrokes and animation frames;
// - the same view presented again, which should cost next to nothing.
// The window opens at an app window's width and is made as tall as the
// view, so that it shows the whole view (as the yardstick's window shows its
// whole grid) and a changed control is
// always repainted and a changed view paints all of its controls, as the
// yardstick below paints all of its own; the one-text benchmark fails when
// the changed button was not repainted at every presentation.
// Each runs twice: repainting what the presentation invalidated (argument
// 0), and repainting the whole window regardless (argument 1, the cost of
// painting 256 controls added). Counters give the paint events per
// presentation and whether any control's widget was re-created.
// BM_Paint256PeerControls paints the toolkit's own push buttons and check
// boxes, 256 of them, as the yardstick for a changed view. A summary with
// the figures and ratios is printed at the end. Each iteration is one
// presentation (or paint), so times are per presentation.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QRegion>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/desktop/control_grid.h"
#include "desktop/app/guest_window.h"
#include "desktop/widgets/ui_setup.h"
#include "desktop/workers/worker_queue.h"
#include "runtime/view_node.h"
#include "runtime/view_writer.h"

namespace {

using tovanel::desktop::GuestWindow;
using tovanel::desktop::PresentFlags;
namespace runtime = tovanel::runtime;
namespace worker_queue = tovanel::desktop::worker_queue;

constexpr std::uint32_t kControls = 256;
// Each row: a field, a button, a check box and a second button.
constexpr std::uint32_t kPerRow = 4;
const std::string kSession(64, 'b');

// No row marked: every button keeps its plain label.
constexpr std::uint32_t kNoMark = ~std::uint32_t{0};
// The row whose first button presentation(0, kMarkedRow) labels differently.
constexpr std::uint32_t kMarkedRow = 17;
// That button's control id.
constexpr std::uint32_t kMarkedId = 1 + kMarkedRow * kPerRow + 1;
// The width an app window opens at, which the view's rows fit in; the
// window is made as tall as the view, so that no part of it scrolls.
constexpr int kWindowWidth = GuestWindow::kInitialWidth;

// The view; `variant` changes every label and check state but keeps the
// structure and the control ids; `marked_row` adds a mark to one button's
// label.
tovanel::node::Presentation presentation(int variant, std::uint32_t marked_row = kNoMark) {
  runtime::Column column;
  column.children.emplace_back(runtime::Text{1, "Inventory " + std::to_string(variant)});
  for (std::uint32_t row = 0; row < kControls / kPerRow; ++row) {
    const std::uint32_t id = 1 + row * kPerRow;
    const std::string n = std::to_string(row) + (variant == 0 ? "" : "'");
    runtime::Row items;
    items.children.emplace_back(runtime::Field{id, false, false, "Item " + n, "Name"});
    items.children.emplace_back(runtime::Button{id + 1, runtime::ButtonStyle::primary, row % 7 == 0,
                                                "Save " + n + (row == marked_row ? " *" : "")});
    items.children.emplace_back(runtime::Checkbox{
        id + 2, (row + variant) % 2 == 0 ? runtime::CheckState::on : runtime::CheckState::off,
        false, "Packed " + n});
    items.children.emplace_back(
        runtime::Button{id + 3, runtime::ButtonStyle::destructive, false, "Remove " + n});
    column.children.emplace_back(std::move(items));
  }
  runtime::Root root;
  root.child = runtime::ViewNode(std::move(column));
  auto bytes = runtime::ViewWriter::write(runtime::ViewNode(std::move(root)));
  if (!bytes) {
    std::fprintf(stderr, "the benchmark view does not encode: %s\n",
                 std::string(runtime::to_string(bytes.error())).c_str());
    std::abort();
  }
  tovanel::node::Presentation p;
  p.session.id = kSession;
  p.view = std::move(*bytes);
  return p;
}

// How the window is brought up to date after a presentation.
enum class Repaint : std::uint8_t {
  // What the presentation invalidated: the posted layout and update
  // requests are handled, which paints the changed widgets.
  Invalidated,
  // The whole window, whatever changed (QWidget::repaint after the layout).
  Whole,
};

// Counts the paint events delivered anywhere in the application, or to one
// widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QObject* watched = qApp) : watched_(watched) {
    watched_->installEventFilter(this);
  }
  ~PaintCounter() override { watched_->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  [[nodiscard]] std::uint64_t paints() const noexcept { return paints_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    return QObject::eventFilter(watched, event);
  }

 private:
  QObject* watched_;
  std::uint64_t paints_ = 0;
};

// A presentation applied and the window repainted before returning.
void present_and_repaint(GuestWindow& window, const tovanel::node::Presentation& p,
                         Repaint repaint) {
  window.present(p, PresentFlags{});
  if (repaint == Repaint::Whole) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
  }
  QApplication::processEvents();
}

// A window that shows the whole view: every control in it is painted, as
// every one of the toolkit's 256 is. A new window is fitted to the screen
// once it is framed (the offscreen screen is far smaller than the view);
// the size is set after that, and nothing fits it again.
struct Window {
  explicit Window(QSize size) : ends(*worker_queue::channel()), window(kSession, ends.sender) {
    window.show();
    QApplication::processEvents();
    window.resize(size);
    QApplication::processEvents();
  }
  worker_queue::QueueEnds ends;
  GuestWindow window;
};

// The window size that shows all of presentation(0) without scrolling,
// found once with a probe window: its size plus what the scrolled content
// lacks.
QSize whole_view_size() {
  static const QSize size = [] {
    Window probe(QSize(kWindowWidth, 600));
    present_and_repaint(probe.window, presentation(0), Repaint::Whole);
    const auto* content = probe.window.findChild<QScrollArea*>(QStringLiteral("app-content"));
    if (content == nullptr || content->widget() == nullptr) {
      std::fprintf(stderr, "the guest window has no scrolled content\n");
      std::abort();
    }
    const int lacking = content->widget()->sizeHint().height() - content->viewport()->height();
    return QSize(kWindowWidth, probe.window.height() + std::max(0, lacking));
  }();
  return size;
}

// Whether all of `widget` is in view in its window.
bool in_view(const QWidget& widget) {
  return widget.visibleRegion() == QRegion(widget.rect());
}

// The widgets of every control id, to tell whether any was re-created.
std::map<std::uint32_t, const QWidget*> widgets_of(const GuestWindow& window) {
  std::map<std::uint32_t, const QWidget*> out;
  for (std::uint32_t id = 1; id <= kControls; ++id) {
    const QWidget* w = window.editor(id);
    if (w == nullptr) w = window.control(id);
    out[id] = w;
  }
  return out;
}

Repaint repaint_of(const benchmark::State& state) {
  return static_cast<Repaint>(state.range(0));
}

// Paint events per presentation, and whether any control's widget was
// re-created.
void report(benchmark::State& state, std::uint64_t paints, bool recreated) {
  state.counters["paints"] = static_cast<double>(paints) / static_cast<double>(state.iterations());
  state.counters["recreated"] = recreated ? 1 : 0;
}

void BM_PresentFirstView256(benchmark::State& state) {
  const auto view = presentation(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<Window>(whole_view_size());
    QApplication::processEvents();
    state.ResumeTiming();
    present_and_repaint(w->window, view, repaint_of(state));
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}

void BM_PresentChangedView256(benchmark::State& state) {
  const std::vector<tovanel::node::Presentation> views{presentation(0), presentation(1)};
  Window w(whole_view_size());
  present_and_repaint(w.window, views[1], Repaint::Whole);
  const auto before = widgets_of(w.window);
  for (const auto& [id, widget] : before) {
    if (widget == nullptr || !in_view(*widget)) {
      state.SkipWithError("a control of the view is out of view");
      return;
    }
  }
  std::size_t next = 0;
  PaintCounter counter;
  for (auto _ : state) present_and_repaint(w.window, views[next++ % 2], repaint_of(state));
  report(state, counter.paints(), before != widgets_of(w.window));
}

void BM_PresentOneTextChanged256(benchmark::State& state) {
  const std::vector<tovanel::node::Presentation> views{presentation(0),
                                                       presentation(0, kMarkedRow)};
  Window w(whole_view_size());
  present_and_repaint(w.window, views[1], Repaint::Whole);
  const auto before = widgets_of(w.window);
  QWidget* marked = w.window.control(kMarkedId);
  if (marked == nullptr || !in_view(*marked)) {
    state.SkipWithError("the button whose label changes is out of view");
    return;
  }
  std::size_t next = 0;
  PaintCounter counter;
  PaintCounter marked_paints(marked);
  for (auto _ : state) present_and_repaint(w.window, views[next++ % 2], repaint_of(state));
  report(state, counter.paints(), before != widgets_of(w.window));
  // A figure for a label that was never repainted would measure nothing.
  if (marked_paints.paints() < static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("the button whose label changed was not repainted at every presentation");
}

void BM_PresentUnchangedView256(benchmark::State& state) {
  const auto view = presentation(0);
  Window w(whole_view_size());
  present_and_repaint(w.window, view, Repaint::Whole);
  const auto before = widgets_of(w.window);
  const std::uint64_t renders = w.window.renders();
  PaintCounter counter;
  for (auto _ : state) present_and_repaint(w.window, view, repaint_of(state));
  report(state, counter.paints(), before != widgets_of(w.window));
  state.counters["renders"] =
      static_cast<double>(w.window.renders() - renders) / static_cast<double>(state.iterations());
}

// Argument 0: repaint what was invalidated; 1: repaint the whole window.
BENCHMARK(BM_PresentFirstView256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The figures the goals are checked on run five times; the summary takes
// their medians, which a busy shared machine sways far less than one run.
BENCHMARK(BM_PresentChangedView256)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentOneTextChanged256)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentUnchangedView256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Paint256PeerControls(benchmark::State& state) {
  QWidget window;
  tovanel::bench::build_peer_grid(window);
  tovanel::bench::paint_grid(state, window);
}
BENCHMARK(BM_Paint256PeerControls)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Goals for the invalidated repaint: one changed text at most this much CPU
// per presentation, and a changed view at most this multiple of the
// toolkit's own 256-control paint.
constexpr double kOneTextGoalUs = 500;
constexpr double kChangedOverPeerGoal = 1.5;

// The console report, then the changed, one-text and unchanged figures per
// repaint mode and the ratios to the goals (CPU time per presentation;
// medians when repetitions ran).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      const std::string& name = run.run_name.function_name;
      const bool whole = run.run_name.args == "1";
      if (name == "BM_PresentChangedView256") changed_[whole] = run.GetAdjustedCPUTime();
      if (name == "BM_PresentUnchangedView256") unchanged_[whole] = run.GetAdjustedCPUTime();
      if (name == "BM_PresentOneTextChanged256") one_text_[whole] = run.GetAdjustedCPUTime();
      if (name == "BM_Paint256PeerControls") peer_ = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    static constexpr const char* kModes[] = {"invalidated repaint", "whole-window repaint"};
    for (std::size_t whole = 0; whole < 2; ++whole) {
      if (changed_[whole] < 0 || unchanged_[whole] < 0) continue;
      std::printf(
          "Present + %s, 256 controls: changed view %.1f us, one text changed %.1f us, "
          "unchanged view %.1f us CPU\n",
          kModes[whole], changed_[whole], one_text_[whole], unchanged_[whole]);
    }
    if (one_text_[0] >= 0)
      std::printf("One text changed: %.1f us CPU, %.2f of the %.0f us goal\n", one_text_[0],
                  one_text_[0] / kOneTextGoalUs, kOneTextGoalUs);
    if (changed_[0] >= 0 && peer_ > 0) {
      const QSize view = whole_view_size();
      std::printf("Areas painted: the view's window %dx%d, the toolkit's grid %dx%d\n",
                  view.width(), view.height(), tovanel::bench::kGridWindow.width(),
                  tovanel::bench::kGridWindow.height());
      std::printf(
          "Changed view / toolkit's 256-control paint: %.1f us / %.1f us = %.2f (goal <= %.1f)\n",
          changed_[0], peer_, changed_[0] / peer_, kChangedOverPeerGoal);
    }
  }

 private:
  double changed_[2] = {-1, -1};
  double unchanged_[2] = {-1, -1};
  double one_text_[2] = {-1, -1};
  double peer_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
