// A personal-volumes answer from the service: whatever the bytes, an
// accepted answer keeps within its bounds, lists each volume once and
// grants only listed volumes, and the request that saves it names the
// same volumes in ascending order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "desktop/shell/personal_review.h"
#include "json/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovanel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto answer = json::Document::parse(text);
  if (!answer) return 0;
  auto access = desktop::read_volume_access(*answer);
  if (!access) {
    if (access.error().empty()) std::abort();
    return 0;
  }
  if (access->version.size() != 64 || access->volumes.size() > desktop::kMaxPersonalVolumes) {
    std::abort();
  }
  std::set<store::Id> listed;
  std::size_t names = 0;
  for (const desktop::PersonalVolume& volume : access->volumes) {
    if (!listed.insert(volume.id).second) std::abort();
    names += volume.name.size();
  }
  if (names > desktop::kMaxPersonalNameBytes) std::abort();
  for (const auto& [volume, write] : access->grants) {
    if (!listed.contains(volume)) std::abort();
  }

  // Opening a review on it and saving at once sends back the same grants.
  desktop::PersonalReview review;
  if (review.on_answer(*answer, std::nullopt).outcome != desktop::PersonalReview::Outcome::Opened) {
    std::abort();
  }
  const auto request = review.save_request();
  if (!request || request->grants.size() != access->grants.size()) std::abort();
  for (std::size_t i = 1; i < request->grants.size(); ++i) {
    if (!(request->grants[i - 1].volume < request->grants[i].volume)) std::abort();
  }
  return 0;
}
