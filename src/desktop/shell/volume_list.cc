/*
 * Turns the status record's `volumes` array into labelled rows, each with a number that persists
 * across updates. update() rebuilds rows_ from scratch on every call and replaces identities_ with
 * only the ids it saw, so next_identity_ is the only state that keeps growing.
 */
#include "desktop/shell/volume_list.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace tovanel::desktop::management {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::optional<store::Id> id_of(const json::Value& element) {
  const json::Value* text = element.find("id");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  auto id = store::Id::parse(text->string());
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

std::string volume_label(const json::Value* name) {
  if (name == nullptr || !name->is_string()) return std::string(kUnnamedVolumeLabel);
  const std::string_view text = name->string();
  // Example: a 300-byte name keeps at most 253 bytes and then the 3-byte UTF-8 ellipsis, 256 bytes
  // in all.
  if (text.size() <= kMaxVolumeNameBytes) return std::string(text);
  // The reader gave us well-formed text, so the only ill-formed part of the
  // cut can be a character split at its end, which is left out.
  const std::string_view cut = text.substr(0, kVolumeNameCutBytes);
  std::string label(cut.substr(0, base::valid_utf8_prefix(cut)));
  label.append(kEllipsis);
  return label;
}

void VolumeList::update(const json::Value& status) {
  rows_.clear();
  invalid_identity_ = false;
  const json::Value* volumes = status.find("volumes");
  if (volumes == nullptr || !volumes->is_array()) {
    section_ = VolumeSection::HeadingOnly;
    identities_.clear();
    return;
  }
  // Both early returns also clear identities_, so every volume gets a new number once rows come
  // back.
  if (volumes->items().size() > kMaxListedVolumes) {
    section_ = VolumeSection::OverLimit;
    identities_.clear();
    return;
  }
  section_ = VolumeSection::Rows;
  std::map<store::Id, std::uint64_t> listed;
  for (const json::Value& element : volumes->items()) {
    const std::optional<store::Id> id = id_of(element);
    if (!id) {
      invalid_identity_ = true;
      continue;
    }
    std::uint64_t identity = 0;
    // A duplicate id in the same array takes the number given to its first occurrence, so both
    // rows share one identity.
    if (auto kept = listed.find(*id); kept != listed.end()) {
      identity = kept->second;
    } else if (auto known = identities_.find(*id); known != identities_.end()) {
      identity = known->second;
      listed.emplace(*id, identity);
    } else {
      identity = next_identity_++;
      listed.emplace(*id, identity);
    }
    rows_.push_back(VolumeRow{*id, volume_label(element.find("name")), identity});
  }
  identities_ = std::move(listed);
}

int VolumeList::visible_height() const {
  // For example, 10 rows give min(10, 4) * 28 = 112 pixels.
  return static_cast<int>(std::min(rows_.size(), kMaxVisibleVolumeRows)) * kVolumeRowHeight;
}

}  // namespace tovanel::desktop::management
