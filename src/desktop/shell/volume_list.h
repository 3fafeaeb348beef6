// The sidebar's list of the user's volumes as plain data, with one stable
// identity per listed volume so that assistive technology sees the same row
// across renders. Updated from the Shell's `status()` value at every render.
//
// Input is the service's status record, untrusted: its `volumes` member is
// an array whose elements carry `id` (an Id in its 32-character text form)
// and `name` (text); everything else is ignored. More than kMaxListedVolumes
// elements list nothing; an element with an invalid `id` is left out and
// reported (the caller puts kInvalidVolumeIdentityText in the banner).
//
// Identities are numbers from a counter that starts at 1 and is never
// reused: a volume keeps its number while it stays listed, and one that
// leaves the list and comes back gets a new one. Not thread-safe; used by
// the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "store/id.h"

namespace tovanel::desktop::management {

inline constexpr std::size_t kMaxListedVolumes = 256;
inline constexpr int kVolumeRowHeight = 28;
inline constexpr std::size_t kMaxVisibleVolumeRows = 4;
// Names up to this many bytes are shown whole; longer ones are cut.
inline constexpr std::size_t kMaxVolumeNameBytes = 256;
// A cut name keeps at most this many bytes before the ellipsis.
inline constexpr std::size_t kVolumeNameCutBytes = 253;

inline constexpr std::string_view kVolumesHeading = "VOLUMES";
inline constexpr std::string_view kVolumeListLimitText =
    "Volume list exceeds the 256-volume display limit.";
inline constexpr std::string_view kInvalidVolumeIdentityText = "A volume has an invalid identity.";
// The label of a volume whose `name` is missing or not a text.
inline constexpr std::string_view kUnnamedVolumeLabel = "Volume";

// What the volume section shows under its heading.
enum class VolumeSection : std::uint8_t {
  // The status has no `volumes` array: the heading alone.
  HeadingOnly,
  // The limit line instead of the list.
  OverLimit,
  // The rows (possibly none).
  Rows,
};

struct VolumeRow {
  store::Id id;
  std::string label;
  // Stable while the volume stays listed; never 0.
  std::uint64_t identity = 0;
  friend bool operator==(const VolumeRow&, const VolumeRow&) = default;
};

// The label of a volume named by `name` (nullptr when the member is
// missing): the text when it is 1 to kMaxVolumeNameBytes bytes, its first
// kVolumeNameCutBytes bytes or fewer (cut back to a character boundary)
// and "…" when longer, empty for an empty text, "Volume" otherwise.
[[nodiscard]] std::string volume_label(const json::Value* name);

class VolumeList {
 public:
  // Rebuilds the rows from the status record, keeping the identities of
  // volumes still listed and forgetting the others.
  void update(const json::Value& status);

  [[nodiscard]] VolumeSection section() const { return section_; }
  [[nodiscard]] const std::vector<VolumeRow>& rows() const { return rows_; }
  // True when the last update left out an element whose `id` is not an Id.
  [[nodiscard]] bool invalid_identity() const { return invalid_identity_; }
  // The list's visible height in logical pixels: the rows, at most
  // kMaxVisibleVolumeRows, times kVolumeRowHeight; more rows scroll.
  [[nodiscard]] int visible_height() const;

 private:
  std::map<store::Id, std::uint64_t> identities_;
  std::uint64_t next_identity_ = 1;
  std::vector<VolumeRow> rows_;
  VolumeSection section_ = VolumeSection::HeadingOnly;
  bool invalid_identity_ = false;
};

}  // namespace tovanel::desktop::management
