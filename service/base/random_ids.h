// Fresh identifiers from the kernel's random source.
#pragma once

#include <cstdint>
#include <span>

#include "store/id.h"
#include "store/invitation.h"

namespace tovanel::service {

// Fills `out` with random bytes. The kernel's source does not fail once the
// system has booted; should it, the service cannot make identifiers that
// are safe to hand out, so it stops.
void fill_random(std::span<std::uint8_t> out);

[[nodiscard]] store::Id random_id();
[[nodiscard]] store::SessionCode random_session_code();

}  // namespace tovanel::service
