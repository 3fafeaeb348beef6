/*
 * Supplies unix_now, the default that Context::now calls.
 */
#include "service/operations/context.h"

#include <chrono>

namespace tovanel::service {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tovanel::service
