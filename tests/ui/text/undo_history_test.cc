#include "ui/text/undo_history.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/text/buffer.h"

namespace tovanel::ui::text {
namespace {

BufferState snapshot(std::string text) {
  return {std::move(text), {Selection::caret(0)}, 0};
}

// Pops everything, newest first.
std::vector<std::string> drain(UndoHistory& history) {
  std::vector<std::string> texts;
  while (auto state = history.pop()) texts.push_back(state->text);
  return texts;
}

TEST(UndoHistory, DropsTheOldestStepsPastEitherBound) {
  const std::size_t per_step = 1 + sizeof(Selection);
  struct Case {
    const char* name;
    std::size_t max_steps;
    std::size_t max_bytes;
    std::vector<std::string> kept;  // newest first
  };
  const Case cases[] = {
      {"within both", 10, 100 * per_step, {"e", "d", "c", "b", "a"}},
      {"step bound", 3, 100 * per_step, {"e", "d", "c"}},
      {"byte bound", 10, 2 * per_step, {"e", "d"}},
      {"byte bound below one step keeps the newest", 10, 1, {"e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UndoHistory history(c.max_steps, c.max_bytes);
    for (const char* text : {"a", "b", "c", "d", "e"}) history.push(snapshot(text));
    EXPECT_EQ(history.bytes(), c.kept.size() * per_step);
    EXPECT_EQ(drain(history), c.kept);
    EXPECT_EQ(history.bytes(), 0u);
  }
}

TEST(UndoHistory, LongSessionOnALargeFieldStaysBounded) {
  // Each step of a 64 KiB field is a whole snapshot: without a bound, a
  // thousand edits would hold 64 MiB.
  Buffer buffer = Buffer::from(std::string(64 * 1024, 'x'));
  for (int i = 0; i < 1000; ++i) {
    buffer.type_text(i % 2 ? "a" : "b");
    buffer.flush_pending_groups();
  }
  int undone = 0;
  while (buffer.undo()) ++undone;
  EXPECT_GT(undone, 0);
  EXPECT_LE(static_cast<std::size_t>(undone) * 64 * 1024, UndoHistory::kMaxBytes);
  // The oldest steps went first: the text reached is not the original one.
  EXPECT_NE(buffer.text().size(), 64u * 1024);
  // Redo still leads back to the latest text.
  while (buffer.redo()) {
  }
  EXPECT_EQ(buffer.text().size(), 64u * 1024 + 1000);
}

}  // namespace
}  // namespace tovanel::ui::text
