// Cost of one keystroke's worth of buffer work on a 64 KiB field (the input
// limit of app fields), with one caret and with several. Each iteration is
// one operation, so the reported time is nanoseconds per operation.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/text/buffer.h"
#include "ui/text/utf8.h"

namespace {

using namespace tovanel::ui::text;

constexpr std::size_t kTextBytes = 64 * 1024;

// Mixed-script prose: Latin with accents, CJK, Arabic, emoji with modifiers.
std::string make_text() {
  const std::string sentence =
      "The caf\u00e9 serves cr\u00e8me br\u00fbl\u00e9e, "
      "\u6f22\u5b57\u304b\u306a\u4ea4\u3058\u308a, "
      "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
      "\U0001F44D\U0001F3FD "
      "and \U0001F468\u200D\U0001F469\u200D\U0001F467 words. ";
  std::string text;
  while (text.size() + sentence.size() <= kTextBytes) text += sentence;
  while (text.size() < kTextBytes) text += 'x';
  return text;
}

// `carets` carets spread evenly over the text, on character boundaries.
Buffer make_buffer(std::size_t carets) {
  Buffer buffer = Buffer::from(make_text());
  std::vector<Selection> list;
  for (std::size_t i = 0; i < carets; ++i) {
    list.push_back(Selection::caret(
        floor_char_boundary(buffer.text(), (i * 2 + 1) * kTextBytes / (carets * 2))));
  }
  buffer.set_selections_with_primary(std::move(list), 0);
  return buffer;
}

void BM_TypeCharacter(benchmark::State& state) {
  const Buffer start = make_buffer(static_cast<std::size_t>(state.range(0)));
  Buffer buffer = start;
  std::size_t typed = 0;
  for (auto _ : state) {
    buffer.type_text("x");
    // Start over now and then so the text stays near 64 KiB.
    if (++typed % 256 == 0) {
      state.PauseTiming();
      buffer = start;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TypeCharacter)->Arg(1)->Arg(8);

// Alternating directions keeps the carets in place over many iterations.
void move_back_and_forth(benchmark::State& state, Movement forward, Movement backward) {
  Buffer buffer = make_buffer(static_cast<std::size_t>(state.range(0)));
  bool ahead = false;
  for (auto _ : state) {
    buffer.move_selections(ahead ? backward : forward, SelectionMode::Move);
    ahead = !ahead;
  }
}

void BM_GraphemeMove(benchmark::State& state) {
  move_back_and_forth(state, Movement::NextGrapheme, Movement::PreviousGrapheme);
}
BENCHMARK(BM_GraphemeMove)->Arg(1)->Arg(8);

void BM_WordMove(benchmark::State& state) {
  move_back_and_forth(state, Movement::NextWord, Movement::PreviousWord);
}
BENCHMARK(BM_WordMove)->Arg(1)->Arg(8);

// A typed character followed by a caret move: the move closes the typing run
// (recording a full snapshot as an undo step) and rebinds the segmentation
// to the changed text. The worst case of a keystroke.
void BM_TypeThenGraphemeMove(benchmark::State& state) {
  const Buffer start = make_buffer(static_cast<std::size_t>(state.range(0)));
  Buffer buffer = start;
  std::size_t typed = 0;
  for (auto _ : state) {
    buffer.type_text("x");
    buffer.move_selections(Movement::PreviousGrapheme, SelectionMode::Move);
    if (++typed % 256 == 0) {
      state.PauseTiming();
      buffer = start;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TypeThenGraphemeMove)->Arg(1)->Arg(8);

// Undo and redo alternate, so each iteration restores one full snapshot.
void BM_Undo(benchmark::State& state) {
  Buffer buffer = make_buffer(static_cast<std::size_t>(state.range(0)));
  for (int i = 0; i < 16; ++i) buffer.delete_text(DeleteUnit::Grapheme, Direction::Backward);
  bool undone = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(undone ? buffer.redo() : buffer.undo());
    undone = !undone;
  }
}
BENCHMARK(BM_Undo)->Arg(1)->Arg(8);

// One backspace: a full undo step (snapshot of the 64 KiB text) per press.
void BM_DeleteGrapheme(benchmark::State& state) {
  const Buffer start = make_buffer(static_cast<std::size_t>(state.range(0)));
  Buffer buffer = start;
  std::size_t deleted = 0;
  for (auto _ : state) {
    buffer.delete_text(DeleteUnit::Grapheme, Direction::Backward);
    if (++deleted % 128 == 0) {
      state.PauseTiming();
      buffer = start;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DeleteGrapheme)->Arg(1)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
