#include "desktop/shell/volume_list.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tovanel::desktop::management {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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
  if (text.size() <= kMaxVolumeNameBytes) return std::string(text);
  // The byte after the cut starts a character exactly when the cut does not
  // split one; otherwise back up to where the split character starts.
  std::size_t cut = kVolumeNameCutBytes;
  while (cut > 0 && is_continuation(text[cut])) --cut;
  std::string label(text.substr(0, cut));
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
  return static_cast<int>(std::min(rows_.size(), kMaxVisibleVolumeRows)) * kVolumeRowHeight;
}

}  // namespace tovanel::desktop::management
