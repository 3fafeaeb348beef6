/*
 * Renders a counter from a JSON state holding one "count" key and turns clicks on its two buttons
 * into a rewritten state. Both render and apply go through read_count, so a state text it cannot
 * read shows, and counts on, from zero.
 */
#include "service/apps/counter_app.h"

#include "json/document.h"
#include "json/writer.h"

namespace tovanel::service {

namespace {

// Falls back to 0 when the text is not JSON, has no "count" key, or holds a value that is not a
// 64-bit integer.
std::int64_t read_count(std::string_view state) {
  auto doc = json::Document::parse(state);
  if (!doc) return 0;
  const json::Value* count = doc->root().find("count");
  if (count == nullptr) return 0;
  return count->to_i64().value_or(0);
}

std::string write_count(std::int64_t count) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("count");
  w.i64(count);
  w.end_object();
  return out;
}

}  // namespace

runtime::ViewNode CounterApp::render(std::string_view state, const AppInfo& info) const {
  runtime::Column column;
  column.children.emplace_back(runtime::Text{1, info.display_name});
  column.children.emplace_back(runtime::Text{2, "Build " + info.build_id});
  column.children.emplace_back(runtime::Text{0, "Count: " + std::to_string(read_count(state))});
  runtime::Row buttons;
  buttons.children.emplace_back(
      runtime::Button{kIncrement, runtime::ButtonStyle::primary, false, "+1"});
  buttons.children.emplace_back(
      runtime::Button{kReset, runtime::ButtonStyle::standard, false, "Reset"});
  column.children.emplace_back(std::move(buttons));
  runtime::Root root;
  root.child = runtime::ViewNode(std::move(column));
  return root;
}

Result<AppEffect> CounterApp::apply(std::string& state, const AppInput& input) const {
  // The target is checked before the kind, so an unknown control is reported as absent whatever
  // kind it was sent with.
  if (input.target != kIncrement && input.target != kReset) {
    return fail("control " + std::to_string(input.target) + " is not in the app's view");
  }
  if (input.kind != runtime::input_kind_code(InputKind::click)) {
    return fail("control " + std::to_string(input.target) + " does not take input kind " +
                std::to_string(input.kind));
  }
  const std::int64_t before = read_count(state);
  // The counter saturates rather than wrapping into negative numbers.
  const std::int64_t after =
      input.target == kReset ? 0 : (before == INT64_MAX ? before : before + 1);
  // Reset writes 0 and still reports a change even when the count is already 0. A +1 click from 5
  // writes a count of 6 and logs "clicked +1: count 6".
  state = write_count(after);
  AppEffect effect;
  effect.state = AppEffect::State::Changed;
  effect.log_lines.push_back(std::string("clicked ") + (input.target == kReset ? "Reset" : "+1") +
                             ": count " + std::to_string(after));
  return effect;
}

}  // namespace tovanel::service
