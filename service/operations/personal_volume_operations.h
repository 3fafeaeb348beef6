// Personal-volume access for one exact build: listing the user's personal
// volumes with what the build was given, and recording the user's review.
//
// Replies:
//   personal-volumes        {"version":<build>,"volumes":[{"id","name"}...],
//                            "grants":[{"volume","write"}...]}
//   select-personal-volumes {"personal_volumes_selected":true,"version":<build>}
// `version` must be a build stored on this device, or in the network for a
// shared session whose creator moved it there (64 lowercase hexadecimal
// characters). Grants never name a volume missing from
// `volumes`, and both lists stay within 128 entries.
#pragma once

#include "node/request.h"
#include "service/operations/context.h"

namespace tovanel::service {

class PersonalVolumeOperations {
 public:
  [[nodiscard]] static Outcome list(Context& ctx, const node::PersonalVolumes& op);
  [[nodiscard]] static Outcome select(Context& ctx, const node::SelectPersonalVolumes& op);
};

}  // namespace tovanel::service
