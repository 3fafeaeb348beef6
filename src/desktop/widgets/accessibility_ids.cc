/*
 * Implements the identity map and its holder: reserve hands out increasing numbers, release
 * forgets a key, and AccessibilityIdentity releases its key when it is reset, destroyed or
 * replaced by a move.
 */
#include "desktop/widgets/accessibility_ids.h"

#include "base/fatal.h"

namespace tovanel::desktop {

std::uint32_t AccessibilityIds::reserve(std::string_view key) {
  if (const auto it = ids_.find(key); it != ids_.end()) return it->second;
  // next_ starts at 1, so 0 is never handed out and can mark an empty holder.
  if (next_ >= limit_) base::fatal("accessibility identity exhausted");
  const std::uint32_t number = next_++;
  ids_.emplace(std::string(key), number);
  return number;
}

void AccessibilityIds::release(std::string_view key) {
  if (const auto it = ids_.find(key); it != ids_.end()) ids_.erase(it);
}

bool AccessibilityIds::contains(std::string_view key) const {
  return ids_.find(key) != ids_.end();
}

AccessibilityIds& accessibility_ids() {
  static AccessibilityIds ids;
  return ids;
}

AccessibilityIdentity& AccessibilityIdentity::operator=(AccessibilityIdentity&& other) noexcept {
  if (this == &other) return *this;
  // The old key is released before the new one is taken over, and the source is left empty so that
  // its destructor releases nothing.
  reset();
  key_ = std::move(other.key_);
  number_ = other.number_;
  other.key_.clear();
  other.number_ = 0;
  return *this;
}

void AccessibilityIdentity::reset() noexcept {
  if (number_ != 0) accessibility_ids().release(key_);
  key_.clear();
  number_ = 0;
}

}  // namespace tovanel::desktop
