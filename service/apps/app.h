// A built-in app: what the development service runs in place of an app's
// payload, which it cannot execute.
//
// An app is stateless code over a state it keeps as JSON text in the store
// (one per session, shared by every client of the profile). render() turns
// the state into a view tree; apply() changes the state for one input and
// says what to log. A state text the app cannot read (from an older service,
// or damaged) counts as the app's initial state rather than failing the
// session.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/input_kind.h"
#include "runtime/view_node.h"
#include "service/base/outcome.h"

namespace tovanel::service {

using runtime::InputKind;

struct AppInput {
  std::uint32_t kind = 0;
  std::uint32_t target = 0;
  std::span<const std::uint8_t> data;
};

// What the session shows besides its state.
struct AppInfo {
  std::string display_name;
  std::string build_id;
};

struct AppEffect {
  enum class State : unsigned char { Unchanged, Changed };
  State state = State::Unchanged;
  std::vector<std::string> log_lines;
};

// The largest text an app keeps from one input.
inline constexpr std::size_t kMaxAppText = 4096;

class App {
 public:
  virtual ~App() = default;
  [[nodiscard]] virtual runtime::ViewNode render(std::string_view state,
                                                 const AppInfo& info) const = 0;
  // Changes `state` for `input`. A target that is not a control of the
  // current view, or an input kind the control does not take, fails and
  // leaves the state alone.
  [[nodiscard]] virtual Result<AppEffect> apply(std::string& state,
                                                const AppInput& input) const = 0;

 protected:
  App() = default;
  App(const App&) = default;
  App& operator=(const App&) = default;
};

}  // namespace tovanel::service
