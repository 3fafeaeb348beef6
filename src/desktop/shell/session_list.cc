/*
 * Turns the service's status record into sidebar rows, and handles arrow-key focus moves and
 * scrolling. SessionList::build walks the `sessions` array, skips entries without a text `id`, and
 * labels each row with session_label, which adds a distinguishing id prefix only when two entries
 * share a base label. When no row results, build picks a notice from whether the status is Null,
 * the Shell's error, and whether the array was empty. move and scroll_offset_for keep no state:
 * one picks the target row and edge, the other turns that into a clamped offset.
 */
#include "desktop/shell/session_list.h"

#include <algorithm>

#include "node/session_names.h"

namespace tovanel::desktop::management {

namespace {

// Entries whose `app_name` is missing or not a string all get the fallback label, so they count as
// sharing a base label with each other.
std::string_view base_label(const json::Value& entry) {
  const json::Value* name = entry.find("app_name");
  return name != nullptr && name->is_string() ? name->string() : kUnnamedSessionLabel;
}

// The `id` text of an entry, if it has one.
std::optional<std::string_view> id_of(const json::Value& entry) {
  const json::Value* id = entry.find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->string();
}

// Counts the leading bytes that match, e.g. "ab12x" and "ab13y" give 3.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Matches UTF-8 continuation bytes (10xxxxxx), so a prefix is lengthened past them rather than cut
// inside a character.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string session_label(std::span<const json::Value> sessions, std::size_t index) {
  const json::Value& entry = sessions[index];
  const std::string_view base = base_label(entry);
  bool shared = false;
  // Stops at the first other entry with the same base label; the entry itself is skipped.
  for (std::size_t i = 0; i < sessions.size() && !shared; ++i) {
    shared = i != index && base_label(sessions[i]) == base;
  }
  if (!shared) return std::string(base);

  // A prefix of length k is also a prefix of another id exactly when the
  // two share at least k bytes, so one byte past the longest shared run is
  // the shortest prefix that is the entry's own.
  const std::string_view id = id_of(entry).value_or(std::string_view());
  // An entry with no text id uses an empty id, so its length ends at 0 and its label ends with the
  // separator; other entries without ids add nothing to the run.
  std::size_t shared_run = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (i == index) continue;
    if (auto other = id_of(sessions[i]))
      shared_run = std::max(shared_run, common_prefix(id, *other));
  }
  // With ids "abcdef0123xyz" and "abcdef0123qrs", shared_run is 10, so length is max(8, 11) = 11;
  // with no shared bytes it is 8; it never exceeds the id, so two equal ids get the whole id.
  std::size_t length = std::min(id.size(), std::max(kMinIdPrefix, shared_run + 1));
  while (length < id.size() && is_continuation(id[length])) ++length;

  std::string label;
  label.reserve(base.size() + kLabelSeparator.size() + length);
  label.append(base).append(kLabelSeparator).append(id.substr(0, length));
  return label;
}

std::string artwork_unavailable_text(std::size_t failures) {
  if (failures == 0) return {};
  if (failures == 1) return "Artwork unavailable for one app";
  return "Artwork unavailable for " + std::to_string(failures) + " apps";
}

SessionList SessionList::build(const json::Value& status, std::string_view shell_error,
                               std::optional<std::string_view> selected) {
  SessionList list;
  const json::Value* sessions = status.find("sessions");
  const bool has_array = sessions != nullptr && sessions->is_array();
  // An over-long array is refused as a whole: no rows are built, and because rows_ stays empty the
  // notice below falls to kSessionListUnavailableText.
  if (has_array && sessions->items().size() > node::kMaxListedSessions) {
    list.over_limit_ = true;
  } else if (has_array) {
    const std::span<const json::Value> entries = sessions->items();
    list.rows_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto id = id_of(entries[i]);
      if (!id) continue;
      SessionRow row;
      row.id = std::string(*id);
      row.label = session_label(entries, i);
      if (const json::Value* build = entries[i].find("resolved_build_id");
          build != nullptr && build->is_string()) {
        row.build_id = std::string(build->string());
      }
      // Every row whose id equals `selected` is marked.
      row.selected = selected.has_value() && *selected == *id;
      list.rows_.push_back(std::move(row));
    }
  }
  // A Null status means none has arrived yet, so the list reads as loading unless the Shell
  // already holds an error. An empty array means no sessions. Anything else, such as no array,
  // only id-less entries or an array over the limit, reads as unavailable.
  if (list.rows_.empty()) {
    if (status.is_null()) {
      list.notice_ = shell_error.empty() ? kLoadingSessionsText : kSessionsUnavailableText;
    } else if (has_array && sessions->items().empty()) {
      list.notice_ = kNoSavedSessionsText;
    } else {
      list.notice_ = kSessionListUnavailableText;
    }
  }
  return list;
}

std::optional<std::size_t> SessionList::row_of(std::string_view id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<ListMove> SessionList::move(std::optional<std::size_t> focused, ListKey key) const {
  // No focus, an empty list or a focused index beyond the rows leaves the key to pass on.
  if (!focused || rows_.empty() || *focused >= rows_.size()) return std::nullopt;
  if (key == ListKey::Down) {
    // Down at the last row stays there: with 5 rows and focus on row 4, the move is to row 4,
    // aligned with the bottom.
    return ListMove{std::min(*focused + 1, rows_.size() - 1), ScrollEdge::Bottom};
  }
  // Up at row 0 stays at row 0.
  return ListMove{*focused == 0 ? 0 : *focused - 1, ScrollEdge::Top};
}

double scroll_offset_for(const ListMove& move, std::size_t row_count, double row_height,
                         double viewport, double offset) {
  const double top = static_cast<double>(move.row) * row_height;
  const double bottom = top + row_height;
  // Zero when all rows fit; e.g. 10 rows of height 20 in a viewport of 150 give 200 - 150 = 50.
  const double max_offset = std::max(0.0, static_cast<double>(row_count) * row_height - viewport);
  // Already visible: row 3 (top 60, bottom 80) at offset 0 in a 150 viewport keeps 0; the clamp
  // still applies in case the list has shrunk.
  if (top >= offset && bottom <= offset + viewport) return std::clamp(offset, 0.0, max_offset);
  // Moving down to row 9 (top 180, bottom 200) from offset 0 gives 200 - 150 = 50; moving up
  // aligns the row's top, and both are clamped to [0, max_offset].
  const double aligned = move.edge == ScrollEdge::Bottom ? bottom - viewport : top;
  return std::clamp(aligned, 0.0, max_offset);
}

}  // namespace tovanel::desktop::management
