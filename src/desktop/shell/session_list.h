// The sidebar's list of saved sessions as plain data: one row per listed
// session with its label and selection, or the line that says why there are
// none, and the arrow-key moves between rows. Built afresh from the Shell's
// `status()` value at every render; holds no state between renders.
//
// Input is the service's status record, untrusted: a `sessions` array of
// more than node::kMaxListedSessions entries lists nothing (and the caller
// shows kSessionListLimitText in the error banner); entries without a text
// `id` get no row; members other than `id`, `resolved_build_id` and
// `app_name` are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tovanel::desktop::management {

inline constexpr std::string_view kSessionListLimitText =
    "This session list exceeds the 256-session display limit.";
inline constexpr std::string_view kLoadingSessionsText = "Loading sessions…";
inline constexpr std::string_view kSessionsUnavailableText = "Sessions unavailable";
inline constexpr std::string_view kNoSavedSessionsText = "No saved sessions";
inline constexpr std::string_view kSessionListUnavailableText = "Session list unavailable";
// The label of a session whose app name is unknown.
inline constexpr std::string_view kUnnamedSessionLabel = "Session";
// Between an app name and the identifier prefix that tells its sessions
// apart (space, U+00B7 MIDDLE DOT, space).
inline constexpr std::string_view kLabelSeparator = " \u00B7 ";
// The shortest identifier prefix a label carries.
inline constexpr std::size_t kMinIdPrefix = 8;

// The label of `sessions[index]`: its `app_name` (or "Session"), followed,
// when another entry has the same base label, by " · " and the shortest
// prefix of its `id` of at least kMinIdPrefix bytes that no other entry's
// `id` starts with (the whole `id` when none is that long or it cannot be
// told apart). The prefix never ends inside a UTF-8 character. `index`
// must be below sessions.size().
[[nodiscard]] std::string session_label(std::span<const json::Value> sessions, std::size_t index);

// The line under the sessions list when failures to load app artwork are
// held: empty for none, "Artwork unavailable for one app", else
// "Artwork unavailable for <n> apps".
[[nodiscard]] std::string artwork_unavailable_text(std::size_t failures);

// Arrow keys the list handles.
enum class ListKey : std::uint8_t { Up, Down };
// Which edge of the viewport a row brought into view is aligned with.
enum class ScrollEdge : std::uint8_t { Top, Bottom };

// Where focus goes on an arrow key, and how the list scrolls to show it.
struct ListMove {
  std::size_t row = 0;
  ScrollEdge edge = ScrollEdge::Top;
  friend bool operator==(const ListMove&, const ListMove&) = default;
};

struct SessionRow {
  // The session's `id`: also the row's control identifier.
  std::string id;
  std::string label;
  // The `resolved_build_id` when it is a text, else empty: the key of the
  // row's icon in the icon cache.
  std::string build_id;
  bool selected = false;
  friend bool operator==(const SessionRow&, const SessionRow&) = default;
};

class SessionList {
 public:
  // Builds the list from the status record (Null before the first status),
  // the Shell's current error text and the selected session (the launching
  // one, else the one whose presentation is held).
  [[nodiscard]] static SessionList build(const json::Value& status, std::string_view shell_error,
                                         std::optional<std::string_view> selected);

  [[nodiscard]] const std::vector<SessionRow>& rows() const { return rows_; }
  // True when the status listed more sessions than the sidebar shows: no
  // row is built and the banner must read kSessionListLimitText.
  [[nodiscard]] bool over_limit() const { return over_limit_; }
  // When no row was built, the line that says why; empty otherwise.
  [[nodiscard]] std::string_view notice() const { return notice_; }

  // The row of the control with identifier `id`, if any.
  [[nodiscard]] std::optional<std::size_t> row_of(std::string_view id) const;

  // The move for an arrow key while the control of row `focused` has focus
  // (none: no row has focus): the next or previous row, clamped at the
  // ends, aligned with the bottom edge when moving down and the top edge
  // when moving up. Nothing when the key must pass on unchanged.
  [[nodiscard]] std::optional<ListMove> move(std::optional<std::size_t> focused, ListKey key) const;

 private:
  std::vector<SessionRow> rows_;
  bool over_limit_ = false;
  std::string_view notice_;
};

// The scroll offset that brings `move.row` into view in a list of rows of
// `row_height` shown in a viewport of `viewport` at offset `offset`: the
// offset is kept when the row is already wholly visible, otherwise the row
// is aligned with `move.edge`. The result stays within the list's scroll
// range for `row_count` rows.
[[nodiscard]] double scroll_offset_for(const ListMove& move, std::size_t row_count,
                                       double row_height, double viewport, double offset);

}  // namespace tovanel::desktop::management
