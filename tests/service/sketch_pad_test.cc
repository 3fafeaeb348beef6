// The built-in sketch pad over the socket: a session joined from its link
// takes pointer and animation-frame input on its canvas, and the next
// presentation, any client's, shows the shared drawing.
#include <gtest/gtest.h>

#include "runtime/input_kind.h"
#include "service/apps/sketch_pad_app.h"
#include "service/operations/session_operations.h"
#include "service_process.h"
#include "view_texts.h"

namespace tovanel::service::testing {
namespace {

using runtime::InputKind;

// What a sketch pad presentation shows.
struct Sketch {
  std::string status;  // the line under the title
  std::optional<runtime::Canvas> canvas;
  bool clear_disabled = false;
  std::vector<std::string> logs;
};

Sketch sketch_of(const std::string& reply) {
  Sketch out;
  auto p = json::from_json<node::Presentation>(reply);
  if (!p) return out;
  out.logs = p->logs;
  auto root = runtime::decode_view(p->view);
  if (!root) return out;
  const auto* column = root->as<runtime::Root>()->child.get()->as<runtime::Column>();
  if (column == nullptr || column->children.size() != 4) return out;
  if (const auto* t = column->children[1].as<runtime::Text>()) out.status = t->text;
  if (const auto* c = column->children[2].as<runtime::Canvas>()) out.canvas = *c;
  if (const auto* b = column->children[3].as<runtime::Button>()) out.clear_disabled = b->disabled;
  return out;
}

node::Bytes u32s(std::initializer_list<std::uint32_t> values) {
  node::Bytes out;
  for (std::uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

// Where the dots of a canvas are (the marker, always last, left out).
std::vector<std::pair<std::uint32_t, std::uint32_t>> dots(const runtime::Canvas& canvas) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t i = 0; i + 1 < canvas.regions.size(); ++i) {
    EXPECT_EQ(canvas.regions[i].value, SketchPadApp::kInk);
    out.emplace_back(canvas.regions[i].x, canvas.regions[i].y);
  }
  return out;
}

class SketchPadTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    const std::string joined = call(node::Join{link_});
    session_ = json::Document::parse(joined)->root().find("id")->string();
    ASSERT_EQ(session_.size(), 64u) << joined;
  }

  [[nodiscard]] std::string input(InputKind kind, std::uint32_t target, node::Bytes data) const {
    return call(node::Input{session_, runtime::input_kind_code(kind), target, std::move(data)});
  }
  [[nodiscard]] std::string pointer(std::uint32_t x, std::uint32_t y, std::uint32_t phase,
                                    std::uint32_t buttons) const {
    return input(InputKind::pointer, SketchPadApp::kCanvas, u32s({x, y, phase, buttons}));
  }

  const std::string link_ = "https://tovanel.app/s#" + std::string(kSketchCode);
  std::string session_;
};

TEST_F(SketchPadTest, StrokesAndFramesShowInEveryClientsNextPresentation) {
  Sketch s = sketch_of(call(node::StartRun{session_}));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(s.canvas->id, SketchPadApp::kCanvas);
  EXPECT_EQ(s.canvas->width, SketchPadApp::kWidth);
  EXPECT_EQ(s.status, "0 strokes, frame 0. Everyone in this session sees the same drawing.");
  ASSERT_EQ(s.canvas->regions.size(), 1u) << "only the marker";
  EXPECT_EQ(s.canvas->regions[0], (runtime::Region{0, 0, 8, 8, SketchPadApp::kMarkerColour}));
  EXPECT_TRUE(s.clear_disabled);

  // Press, a fast move (its gap filled a dot's side apart), release.
  s = sketch_of(pointer(10, 20, 1, 1));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(dots(*s.canvas), (decltype(dots(*s.canvas)){{10, 20}}));
  EXPECT_EQ(s.status.substr(0, 18), "1 strokes, frame 0");
  s = sketch_of(pointer(30, 24, 0, 1));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(dots(*s.canvas), (decltype(dots(*s.canvas)){
                                 {10, 20}, {14, 20}, {18, 21}, {22, 22}, {26, 23}, {30, 24}}));
  s = sketch_of(pointer(30, 24, 2, 0));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(dots(*s.canvas).size(), 6u) << "releasing where the pen is adds nothing";
  EXPECT_FALSE(s.clear_disabled);
  EXPECT_EQ(s.logs.back(), "drew stroke 1 (6 dots on the pad)");
  // With the pen up, movement draws nothing.
  EXPECT_EQ(dots(*sketch_of(pointer(90, 90, 0, 0)).canvas).size(), 6u);

  // Frames count and move the marker 100 px per second of elapsed time.
  static_cast<void>(input(InputKind::animation_frame, SketchPadApp::kCanvas, u32s({16'000})));
  s = sketch_of(input(InputKind::animation_frame, SketchPadApp::kCanvas, u32s({34'000})));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(s.status.substr(0, 18), "1 strokes, frame 2");
  EXPECT_EQ(s.canvas->regions.back(), (runtime::Region{5, 0, 8, 8, SketchPadApp::kMarkerColour}));

  // Another client joining from the link gets the same session and sees the
  // same drawing in its frame; a pointer at the far corner is drawn inside.
  EXPECT_EQ(json::Document::parse(call(node::Join{link_}))->root().find("id")->string(), session_);
  static_cast<void>(pointer(SketchPadApp::kWidth, SketchPadApp::kHeight, 1, 1));
  s = sketch_of(call(node::Frame{session_}));
  ASSERT_TRUE(s.canvas);
  EXPECT_EQ(dots(*s.canvas).back(),
            std::make_pair(SketchPadApp::kWidth - 4, SketchPadApp::kHeight - 4));
  EXPECT_EQ(s.status.substr(0, 18), "2 strokes, frame 2");

  s = sketch_of(input(InputKind::click, SketchPadApp::kClear, {}));
  ASSERT_TRUE(s.canvas);
  EXPECT_TRUE(dots(*s.canvas).empty());
  EXPECT_TRUE(s.clear_disabled);
}

TEST_F(SketchPadTest, MalformedInputFailsAndChangesNothing) {
  static_cast<void>(call(node::StartRun{session_}));
  static_cast<void>(pointer(1, 2, 1, 1));
  const std::string before = call(node::Frame{session_});
  struct Case {
    InputKind kind;
    std::uint32_t target;
    node::Bytes data;
    std::string error;
  };
  const Case cases[] = {
      {InputKind::pointer, 1, u32s({1, 2, 0}), "error: pointer input carries 16 bytes, not 12"},
      {InputKind::pointer, 1, u32s({1, 2, 4, 1}), "error: unknown pointer phase 4"},
      {InputKind::pointer, 1, u32s({321, 2, 0, 1}),
       "error: pointer position 321,2 is outside the canvas"},
      {InputKind::pointer, 1, u32s({1, 201, 0, 1}),
       "error: pointer position 1,201 is outside the canvas"},
      {InputKind::animation_frame,
       1,
       {1, 2},
       "error: animation frame input carries 4 bytes, not 2"},
      {InputKind::animation_frame, 2, u32s({5}), "error: control 2 does not take input kind 13"},
      {InputKind::click, 1, {}, "error: control 1 does not take input kind 2"},
      {InputKind::text_change, 1, {}, "error: control 1 does not take input kind 14"},
      {InputKind::pointer, 3, u32s({1, 2, 0, 1}), "error: control 3 is not in the app's view"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input(c.kind, c.target, c.data), c.error) << c.error;
  }
  EXPECT_EQ(call(node::Frame{session_}), before);

  // The session is the app's: it is joined by its identifier too, and not
  // updated by hand.
  EXPECT_NE(call(node::StartJoin{session_}).find(session_), std::string::npos);
  EXPECT_EQ(call(node::UpdateSession{session_, "/tmp/none.tnapp"}),
            "error: access denied: only the creator's development session can be updated");
}

}  // namespace
}  // namespace tovanel::service::testing
