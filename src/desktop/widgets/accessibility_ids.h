#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovanel::desktop {

// Numeric accessibility identities keyed by identity text ("control:guest:3:17",
// "host-text:12", ...). A key keeps its number until it is released, so
// assistive technology sees the same object across renders; a released key
// gets a fresh number when it comes back. Numbers are never reused and stay
// below `limit` (2^31 for the application's map); running out is fatal:
// "accessibility identity exhausted". UI thread only.
class AccessibilityIds {
 public:
  static constexpr std::uint32_t kLimit = 1u << 31;

  explicit AccessibilityIds(std::uint32_t limit = kLimit) : limit_(limit) {}

  // The key's number, reserving the next one on first use.
  [[nodiscard]] std::uint32_t reserve(std::string_view key);
  // Forgets the key. Unknown keys are ignored.
  void release(std::string_view key);
  [[nodiscard]] bool contains(std::string_view key) const;
  [[nodiscard]] std::size_t size() const noexcept { return ids_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
  std::uint32_t next_ = 1;
  std::uint32_t limit_;
};

// The application-wide map.
[[nodiscard]] AccessibilityIds& accessibility_ids();

// Reserves `key` in the application-wide map for the life of the holder and
// releases it when the holder goes. Movable, not copyable.
class AccessibilityIdentity {
 public:
  AccessibilityIdentity() = default;
  explicit AccessibilityIdentity(std::string key)
      : key_(std::move(key)), number_(accessibility_ids().reserve(key_)) {}
  ~AccessibilityIdentity() { reset(); }
  AccessibilityIdentity(AccessibilityIdentity&& other) noexcept
      : key_(std::move(other.key_)), number_(other.number_) {
    other.key_.clear();
    other.number_ = 0;
  }
  AccessibilityIdentity& operator=(AccessibilityIdentity&& other) noexcept;
  AccessibilityIdentity(const AccessibilityIdentity&) = delete;
  AccessibilityIdentity& operator=(const AccessibilityIdentity&) = delete;

  [[nodiscard]] const std::string& key() const noexcept { return key_; }
  // 0 when the holder holds no identity.
  [[nodiscard]] std::uint32_t number() const noexcept { return number_; }

 private:
  void reset() noexcept;

  std::string key_;
  std::uint32_t number_ = 0;
};

}  // namespace tovanel::desktop
