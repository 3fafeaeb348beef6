// The user's personal volumes and the access each exact build was given to
// them.
//
// Personal volumes are the volumes the user owns (`owner`, the profile's
// account) except the ones that hold shared data: the root of a session or
// of a deployment. A build's access is recorded by a review: the user's choice
// for that exact build, which may grant nothing. A build never reviewed has
// no grants; a new build of the same app starts unreviewed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/store/database.h"
#include "store/catalog.h"
#include "store/id.h"

namespace tovanel::service {

// The desktop reviews at most this many volumes at a time.
inline constexpr std::size_t kMaxPersonalVolumes = 128;

struct PersonalVolume {
  store::Id id;
  std::string name;
};

class PersonalGrants {
 public:
  // In the user's order. "personal volume access supports at most 128
  // volumes" when there are more.
  [[nodiscard]] static Result<std::vector<PersonalVolume>> volumes(Database& db,
                                                                   const store::Id& owner);
  [[nodiscard]] static Result<bool> reviewed(Database& db, std::string_view build);
  // The build's grants to volumes that are still personal, in ascending
  // volume order.
  [[nodiscard]] static Result<std::vector<store::PersonalVolumeGrant>> grants(
      Database& db, const store::Id& owner, std::string_view build);
  // Records a review of `build` (a known build): its grants become exactly
  // `grants`. Refuses the whole review, changing nothing the caller's
  // transaction does not roll back, when a volume is not personal ("volume
  // is not one of your personal volumes"), is granted twice ("a personal
  // volume is granted twice") or there are more than 128 grants.
  [[nodiscard]] static Result<void> review(Database& db, const store::Id& owner,
                                           std::string_view build,
                                           std::span<const store::PersonalVolumeGrant> grants);
};

}  // namespace tovanel::service
