// Volumes: create, owner-only rename, grants to other accounts by e-mail,
// and provisioning of app versions on roots the caller owns.
#pragma once

#include "node/request.h"
#include "service/operations/context.h"

namespace tovanel::service {

inline constexpr std::size_t kMaxLabel = 256;
inline constexpr std::int64_t kMaxVolumes = 256;

// Volumes the user sees and names, and the private volume of each session.
enum class VolumeKind : std::int64_t { Shared = 0, SessionData = 1 };

class VolumeOperations {
 public:
  [[nodiscard]] static Outcome create(Context& ctx, const node::CreateVolume& op);
  [[nodiscard]] static Outcome label(Context& ctx, const node::LabelVolume& op);
  [[nodiscard]] static Outcome grant(Context& ctx, const node::GrantVolume& op);
  [[nodiscard]] static Outcome provision(Context& ctx, const node::Provision& op);

  // A label or name of 1 to 256 bytes; `what` names it in the failure
  // ("label must contain 1–256 UTF-8 bytes").
  [[nodiscard]] static Result<void> check_label(std::string_view text, std::string_view what);
  // Creates a volume owned by the profile's account and returns its id.
  [[nodiscard]] static Result<store::Id> insert(Context& ctx, std::string_view name,
                                                VolumeKind kind);
  // "volume not found" unless the volume exists.
  [[nodiscard]] static Result<void> require(Context& ctx, const store::Id& volume);
  // The name of a volume of this profile; "volume not found" when none.
  [[nodiscard]] static Result<std::string> name(Context& ctx, const store::Id& volume);
  // As require(), and "access denied: <reason>" unless the profile's account
  // owns it.
  [[nodiscard]] static Result<void> require_owned(Context& ctx, const store::Id& volume,
                                                  std::string_view reason);
};

}  // namespace tovanel::service
