/*
 * Keeps a shared task list as JSON text holding a draft, the next task number and the tasks, and
 * turns input on the field, the Add and Clear buttons and each task's check box into changes to
 * that text. Every render and apply parses the text afresh with read_state, which drops whatever
 * it cannot use. apply edits that parsed copy and writes it back with write_state only when the
 * effect reports a change. A failing input returns before the write, so the stored text stays as
 * it was.
 */
#include "service/apps/shared_todo_app.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "json/document.h"
#include "json/writer.h"

namespace tovanel::service {

namespace {

struct Task {
  std::uint32_t id = 0;
  std::string text;
  bool done = false;
};

// next_id is the control number the next added task will get. It starts at kFirstTask so that task
// numbers stay clear of the field and the buttons.
struct TodoState {
  std::string draft;
  std::vector<Task> tasks;
  std::uint32_t next_id = SharedTodoApp::kFirstTask;
};

TodoState read_state(std::string_view text) {
  TodoState state;
  auto doc = json::Document::parse(text);
  if (!doc || !doc->root().is_object()) return state;
  const json::Value& root = doc->root();
  if (const auto* draft = root.find("draft"); draft != nullptr && draft->is_string()) {
    state.draft = std::string(draft->string());
  }
  // next_id is read before the tasks because each task is checked against it. When the key is
  // absent it stays at 16, and then no stored task passes the id check below.
  if (const auto* next = root.find("next_id"); next != nullptr) {
    auto v = next->to_u64();
    if (v && *v >= SharedTodoApp::kFirstTask && *v <= std::numeric_limits<std::uint32_t>::max()) {
      state.next_id = static_cast<std::uint32_t>(*v);
    }
  }
  if (const auto* tasks = root.find("tasks"); tasks != nullptr) {
    for (const json::Value& item : tasks->items()) {
      const auto* id = item.find("id");
      const auto* t = item.find("text");
      const auto* done = item.find("done");
      // An entry that lacks a key or has non-string text is skipped; the rest of the list is still
      // read.
      if (id == nullptr || t == nullptr || done == nullptr || !t->is_string()) continue;
      auto n = id->to_u64();
      if (!n || *n < SharedTodoApp::kFirstTask || *n >= state.next_id) continue;
      if (state.tasks.size() == SharedTodoApp::kMaxTasks) break;
      state.tasks.push_back(
          {static_cast<std::uint32_t>(*n), std::string(t->string()), done->boolean()});
    }
  }
  return state;
}

std::string write_state(const TodoState& state) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("draft");
  w.string(state.draft);
  w.key("next_id");
  w.u64(state.next_id);
  w.key("tasks");
  w.begin_array();
  for (const Task& task : state.tasks) {
    w.begin_object();
    w.key("id");
    w.u64(task.id);
    w.key("text");
    w.string(task.text);
    w.key("done");
    w.boolean(task.done);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The size is checked before the copy, so an oversized input is rejected without building a string
// from it.
Result<std::string> input_text(const AppInput& input) {
  if (input.data.size() > kMaxAppText) {
    return fail("task text exceeds " + std::to_string(kMaxAppText) + " bytes");
  }
  std::string text(input.data.begin(), input.data.end());
  if (!base::is_valid_utf8(text)) return fail("task text is not valid UTF-8");
  return text;
}

Result<AppEffect> add_task(TodoState& state, std::string_view raw) {
  std::string_view text = trim(raw);
  AppEffect effect;
  // Text that trims to nothing is not a failure. It returns an Unchanged effect and leaves the
  // draft as it was.
  if (text.empty()) return effect;  // nothing to add: the view stays as it is
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return fail("a task is a single line of text");
  }
  if (state.tasks.size() >= SharedTodoApp::kMaxTasks) {
    return fail("the list holds at most " + std::to_string(SharedTodoApp::kMaxTasks) +
                " tasks; clear completed ones first");
  }
  // Ids are never reused. Once next_id reaches the largest 32-bit value the list takes no more
  // tasks, even after completed ones are cleared.
  if (state.next_id == std::numeric_limits<std::uint32_t>::max()) {
    return fail("the list has run out of task numbers");
  }
  state.tasks.push_back({state.next_id++, std::string(text), false});
  state.draft.clear();
  effect.state = AppEffect::State::Changed;
  effect.log_lines.push_back("added a task (" + std::to_string(state.tasks.size()) +
                             " in the list)");
  return effect;
}

}  // namespace

runtime::ViewNode SharedTodoApp::render(std::string_view text, const AppInfo&) const {
  const TodoState state = read_state(text);
  // Counted once and used both for the summary line and to disable "Clear completed". The open
  // count is the remainder, so it cannot go below zero.
  const auto done = static_cast<std::size_t>(
      std::count_if(state.tasks.begin(), state.tasks.end(), [](const Task& t) { return t.done; }));

  runtime::Column column;
  column.children.emplace_back(runtime::Text{1, "Shared TODO"});
  column.children.emplace_back(runtime::Text{
      2, std::to_string(state.tasks.size() - done) + " open, " + std::to_string(done) +
             " done. Everyone in this session sees the same list."});
  runtime::Row entry;
  // Add is disabled while the draft trims to nothing, which matches add_task ignoring such text.
  entry.children.emplace_back(runtime::Field{kField, false, false, state.draft, "New task"});
  entry.children.emplace_back(
      runtime::Button{kAdd, runtime::ButtonStyle::primary, trim(state.draft).empty(), "Add"});
  column.children.emplace_back(std::move(entry));
  runtime::List list;
  for (const Task& task : state.tasks) {
    // Each check box uses the task's own id as its control number, so apply finds the task by that
    // id.
    list.children.emplace_back(runtime::Checkbox{
        task.id, task.done ? runtime::CheckState::on : runtime::CheckState::off, false, task.text});
  }
  column.children.emplace_back(std::move(list));
  column.children.emplace_back(
      runtime::Button{kClear, runtime::ButtonStyle::destructive, done == 0, "Clear completed"});
  runtime::Root root;
  root.child = runtime::ViewNode(std::move(column));
  return root;
}

Result<AppEffect> SharedTodoApp::apply(std::string& text, const AppInput& input) const {
  TodoState state = read_state(text);
  const auto kind = static_cast<InputKind>(input.kind);
  const std::string control = "control " + std::to_string(input.target);
  Result<AppEffect> effect = AppEffect{};

  if (input.target == kField) {
    if (kind != InputKind::text_change && kind != InputKind::submit) {
      return fail(control + " does not take input kind " + std::to_string(input.kind));
    }
    auto value = input_text(input);
    if (!value) return tl::unexpected(value.error());
    // Submit adds the text it carries, not the stored draft. The draft is cleared only when a task
    // is actually added.
    if (kind == InputKind::submit) {
      effect = add_task(state, *value);
    } else if (state.draft != *value) {
      // Only text that differs from the draft marks a change. Sending the same text again leaves
      // the stored state unwritten.
      state.draft = std::move(*value);
      effect->state = AppEffect::State::Changed;
    }
  } else if (input.target == kAdd || input.target == kClear) {
    if (kind != InputKind::click) {
      return fail(control + " does not take input kind " + std::to_string(input.kind));
    }
    if (input.target == kAdd) {
      // add_task works on a view and clears state.draft, so it is given a copy rather than a view
      // of the draft it empties.
      const std::string draft = state.draft;
      effect = add_task(state, draft);
    } else {
      const auto before = state.tasks.size();
      std::erase_if(state.tasks, [](const Task& t) { return t.done; });
      if (state.tasks.size() != before) {
        effect->state = AppEffect::State::Changed;
        effect->log_lines.push_back("cleared " + std::to_string(before - state.tasks.size()) +
                                    " completed task(s)");
      }
    }
  } else {
    auto task = std::find_if(state.tasks.begin(), state.tasks.end(),
                             [&](const Task& t) { return t.id == input.target; });
    // An id that names no current task fails before the kind is checked. A click on a task that
    // another client has cleared is therefore reported as not in the view.
    if (task == state.tasks.end()) return fail(control + " is not in the app's view");
    if (kind != InputKind::click) {
      return fail(control + " does not take input kind " + std::to_string(input.kind));
    }
    task->done = !task->done;
    effect->state = AppEffect::State::Changed;
    effect->log_lines.push_back(std::string(task->done ? "completed" : "reopened") + " a task");
  }
  if (!effect) return effect;
  if (effect->state == AppEffect::State::Changed) text = write_state(state);
  return effect;
}

}  // namespace tovanel::service
