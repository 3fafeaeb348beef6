/*
 * Keeps a shared drawing as JSON text: the pen flag, stroke and frame counts, the summed frame
 * time and a flat x, y list of dots. apply checks the control and the input kind, parses the text
 * with read_state, and lets apply_pointer, apply_frame or the Clear branch edit the parsed copy.
 * The copy is written back only on a change. render parses the same text and draws each dot and a
 * moving marker as canvas regions. The pen flag is what links separate pointer inputs into one
 * stroke, so a move or release draws only after a press has set it.
 */
#include "service/apps/sketch_pad_app.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "json/document.h"
#include "json/writer.h"
#include "runtime/input_kind.h"
#include "runtime/payload_reader.h"

namespace tovanel::service {

namespace {

// The phase of a pointer input, as the guest window numbers it.
using runtime::PointerPhase;

// x, y, phase and buttons, u32 little-endian each.
constexpr std::size_t kPointerData = 16;
// Elapsed microseconds, u32 little-endian.
constexpr std::size_t kFrameData = 4;

struct Dot {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// pen is true between a press and a release. dots run oldest first, which add_dot relies on when
// it drops the first one.
struct SketchState {
  bool pen = false;
  std::uint64_t strokes = 0;
  std::uint64_t frames = 0;
  std::uint64_t elapsed_us = 0;
  std::vector<Dot> dots;
};

// A key that is absent, or a value that is not an unsigned integer, reads as 0.
std::uint64_t read_count(const json::Value& root, std::string_view key) {
  const json::Value* v = root.find(key);
  return v == nullptr ? 0 : v->to_u64().value_or(0);
}

SketchState read_state(std::string_view text) {
  SketchState state;
  auto doc = json::Document::parse(text);
  if (!doc || !doc->root().is_object()) return state;
  const json::Value& root = doc->root();
  if (const auto* pen = root.find("pen")) state.pen = pen->boolean();
  state.strokes = read_count(root, "strokes");
  state.frames = read_count(root, "frames");
  state.elapsed_us = read_count(root, "elapsed_us");
  if (const auto* dots = root.find("dots")) {
    // x, y, x, y, ...: only the newest kMaxDots dots that lie on the canvas.
    const auto items = dots->items();
    // A trailing odd item is ignored. With 2,500 items there are 1,250 pairs and first is 250, so
    // pairs 250 to 1,249 are read, and any off-canvas ones among them are skipped.
    const std::size_t pairs = items.size() / 2;
    const std::size_t first = pairs > SketchPadApp::kMaxDots ? pairs - SketchPadApp::kMaxDots : 0;
    for (std::size_t i = first; i < pairs; ++i) {
      auto x = items[2 * i].to_u64();
      auto y = items[2 * i + 1].to_u64();
      if (!x || !y || *x > SketchPadApp::kWidth || *y > SketchPadApp::kHeight) continue;
      state.dots.push_back({static_cast<std::uint32_t>(*x), static_cast<std::uint32_t>(*y)});
    }
  }
  return state;
}

std::string write_state(const SketchState& state) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("pen");
  w.boolean(state.pen);
  w.key("strokes");
  w.u64(state.strokes);
  w.key("frames");
  w.u64(state.frames);
  w.key("elapsed_us");
  w.u64(state.elapsed_us);
  w.key("dots");
  w.begin_array();
  for (const Dot& dot : state.dots) {
    w.u64(dot.x);
    w.u64(dot.y);
  }
  w.end_array();
  w.end_object();
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

void add_dot(SketchState& state, Dot dot) {
  // At the limit the oldest dot goes first, so the drawing never holds more than kMaxDots.
  if (state.dots.size() == SketchPadApp::kMaxDots) state.dots.erase(state.dots.begin());
  state.dots.push_back(dot);
}

// Dots from the last one of the stroke to `to`, about a dot's side apart, so
// that a fast movement still draws a line; none when the pen did not move.
void draw_to(SketchState& state, Dot to) {
  if (state.dots.empty()) {
    add_dot(state, to);
    return;
  }
  const Dot from = state.dots.back();
  const auto dx = static_cast<std::int64_t>(to.x) - static_cast<std::int64_t>(from.x);
  const auto dy = static_cast<std::int64_t>(to.y) - static_cast<std::int64_t>(from.y);
  // The larger of the two axis distances sets the step count. From (10,10) to (22,14): dx is 12,
  // dy is 4, steps is 12 / 4 = 3, and the dots added are (14,11), (18,12) and (22,14).
  const std::int64_t distance = std::max(std::abs(dx), std::abs(dy));
  // A sample that repeats the last dot adds nothing, yet apply_pointer still reports such a move
  // as a change.
  if (distance == 0) return;
  // Both ends lie on the canvas, so the count is bounded by its size.
  const std::int64_t steps = std::max<std::int64_t>(1, distance / SketchPadApp::kDot);
  for (std::int64_t i = 1; i <= steps; ++i) {
    add_dot(state, {static_cast<std::uint32_t>(from.x + dx * i / steps),
                    static_cast<std::uint32_t>(from.y + dy * i / steps)});
  }
}

struct Pointer {
  Dot at;
  PointerPhase phase = PointerPhase::move;
};

Result<Pointer> read_pointer(std::span<const std::uint8_t> data) {
  if (data.size() != kPointerData) {
    return fail("pointer input carries " + std::to_string(kPointerData) + " bytes, not " +
                std::to_string(data.size()));
  }
  runtime::PayloadReader reader(data);
  // After the size check the three reads fall within the 16 bytes. The fourth value, the buttons,
  // is never read.
  const std::uint32_t x = reader.u32().value_or(0);
  const std::uint32_t y = reader.u32().value_or(0);
  const std::uint32_t phase = reader.u32().value_or(0);
  if (phase > static_cast<std::uint32_t>(PointerPhase::up_outside)) {
    return fail("unknown pointer phase " + std::to_string(phase));
  }
  // Clients limit positions to the canvas, its far edges included.
  if (x > SketchPadApp::kWidth || y > SketchPadApp::kHeight) {
    return fail("pointer position " + std::to_string(x) + "," + std::to_string(y) +
                " is outside the canvas");
  }
  return Pointer{{x, y}, static_cast<PointerPhase>(phase)};
}

AppEffect changed() {
  AppEffect effect;
  effect.state = AppEffect::State::Changed;
  return effect;
}

Result<AppEffect> apply_pointer(SketchState& state, const AppInput& input) {
  auto pointer = read_pointer(input.data);
  if (!pointer) return tl::unexpected(pointer.error());
  switch (pointer->phase) {
    // A press always starts a new stroke, even while the pen is already down. It counts the stroke
    // and adds a dot that is not joined to the previous one.
    case PointerPhase::down: {
      state.pen = true;
      state.strokes = saturating_add(state.strokes, 1);
      add_dot(state, pointer->at);
      return changed();
    }
    case PointerPhase::move:
      // Movement with the pen up (a press that went to another client's
      // Clear, or a lost press) draws nothing.
      if (!state.pen) return AppEffect{};
      draw_to(state, pointer->at);
      return changed();
    case PointerPhase::up:
    // up_outside ends the stroke without drawing to its position. A release with the pen up
    // changes nothing and logs nothing.
    case PointerPhase::up_outside: {
      if (!state.pen) return AppEffect{};
      if (pointer->phase == PointerPhase::up) draw_to(state, pointer->at);
      state.pen = false;
      AppEffect effect = changed();
      effect.log_lines.push_back("drew stroke " + std::to_string(state.strokes) + " (" +
                                 std::to_string(state.dots.size()) + " dots on the pad)");
      return effect;
    }
  }
  return AppEffect{};
}

Result<AppEffect> apply_frame(SketchState& state, const AppInput& input) {
  if (input.data.size() != kFrameData) {
    return fail("animation frame input carries " + std::to_string(kFrameData) + " bytes, not " +
                std::to_string(input.data.size()));
  }
  runtime::PayloadReader reader(input.data);
  state.frames = saturating_add(state.frames, 1);
  // Elapsed times from every client's frames add into one sum. frames and elapsed_us each stop at
  // the largest 64-bit value instead of wrapping.
  state.elapsed_us = saturating_add(state.elapsed_us, reader.u32().value_or(0));
  return changed();
}

}  // namespace

runtime::ViewNode SketchPadApp::render(std::string_view text, const AppInfo&) const {
  const SketchState state = read_state(text);

  runtime::Canvas canvas{kCanvas, kWidth, kHeight, {}};
  // There is one region per dot plus one for the marker, so at most 1,001 regions.
  canvas.regions.reserve(state.dots.size() + 1);
  for (const Dot& dot : state.dots) {
    // A dot at the far edge is drawn just inside it.
    canvas.regions.push_back(
        {std::min(dot.x, kWidth - kDot), std::min(dot.y, kHeight - kDot), kDot, kDot, kInk});
  }
  // The marker moves kMarkerSpeed pixels per second of summed frame time and wraps over 312
  // pixels. For example, 5,000,000 microseconds gives 500 pixels, so the marker's left edge is at
  // 500 % 312 = 188.
  const std::uint64_t travel = kWidth - kMarker;
  const auto marker =
      static_cast<std::uint32_t>(state.elapsed_us * kMarkerSpeed / 1'000'000 % travel);
  canvas.regions.push_back({marker, 0, kMarker, kMarker, kMarkerColour});

  runtime::Column column;
  column.children.emplace_back(runtime::Text{1, "Sketch Pad"});
  column.children.emplace_back(runtime::Text{
      2, std::to_string(state.strokes) + " strokes, frame " + std::to_string(state.frames) +
             ". Everyone in this session sees the same drawing."});
  column.children.emplace_back(std::move(canvas));
  column.children.emplace_back(
      runtime::Button{kClear, runtime::ButtonStyle::standard, state.dots.empty(), "Clear"});
  runtime::Root root;
  root.child = runtime::ViewNode(std::move(column));
  return root;
}

Result<AppEffect> SketchPadApp::apply(std::string& text, const AppInput& input) const {
  const auto kind = runtime::input_kind(input.kind);
  const std::string control = "control " + std::to_string(input.target);
  // Control and kind are checked before any parsing. The canvas takes pointer and frame input;
  // Clear takes only clicks.
  if (input.target != kCanvas && input.target != kClear) {
    return fail(control + " is not in the app's view");
  }
  const bool takes = input.target == kCanvas
                         ? kind == InputKind::pointer || kind == InputKind::animation_frame
                         : kind == InputKind::click;
  if (!takes) return fail(control + " does not take input kind " + std::to_string(input.kind));

  SketchState state = read_state(text);
  Result<AppEffect> effect = AppEffect{};
  if (kind == InputKind::pointer) {
    effect = apply_pointer(state, input);
  } else if (kind == InputKind::animation_frame) {
    effect = apply_frame(state, input);
  } else if (!state.dots.empty() || state.pen) {
    state.dots.clear();
    state.pen = false;
    effect = changed();
    effect->log_lines.push_back("cleared the pad");
  }
  // A failed pointer or frame input returns with the text as it was.
  if (effect && effect->state == AppEffect::State::Changed) text = write_state(state);
  return effect;
}

}  // namespace tovanel::service
