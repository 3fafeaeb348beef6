// The sessions of the built-in apps, which anyone may join: their codes are
// public (their links are on the welcome page), so the service knows them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "service/operations/context.h"
#include "store/invitation.h"

namespace tovanel::service {

// The built-in apps' session codes (their links are on the public host)
// and names.
inline constexpr std::string_view kExampleCode = "Kq7wTzB3mXv9Hn2cRf8dPs";
inline constexpr std::string_view kExampleName = "Shared TODO";
inline constexpr std::string_view kSketchCode = "Sk3tchPadDemo7wBnRc5Lq";
inline constexpr std::string_view kSketchName = "Sketch Pad";

struct BuiltInSession {
  std::string_view code;
  std::string_view name;  // the app's name, also its shared volume's
  const std::string& build;
};

class BuiltInSessions {
 public:
  [[nodiscard]] static std::array<BuiltInSession, 2> all(const Context& ctx);
  [[nodiscard]] static std::optional<BuiltInSession> by_code(const Context& ctx,
                                                             const store::SessionCode& code);
  // The built-in session whose identifier (derived from its code) is `id`.
  [[nodiscard]] static std::optional<BuiltInSession> by_id(const Context& ctx, std::string_view id);
};

}  // namespace tovanel::service
