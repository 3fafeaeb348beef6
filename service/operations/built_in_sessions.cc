/*
 * Lists the built-in apps' sessions and finds one by code or by derived session id. Each lookup
 * scans the two-element list from all and parses each constant code again on every call.
 */
#include "service/operations/built_in_sessions.h"

namespace tovanel::service {

std::array<BuiltInSession, 2> BuiltInSessions::all(const Context& ctx) {
  return {BuiltInSession{kExampleCode, kExampleName, ctx.apps.example_build()},
          BuiltInSession{kSketchCode, kSketchName, ctx.apps.sketch_build()}};
}

std::optional<BuiltInSession> BuiltInSessions::by_code(const Context& ctx,
                                                       const store::SessionCode& code) {
  // A built-in code that fails to parse never matches, so the search falls through to nullopt.
  for (const BuiltInSession& session : all(ctx)) {
    auto known = store::parse_session_code(session.code);
    if (known && *known == code) return session;
  }
  return std::nullopt;
}

std::optional<BuiltInSession> BuiltInSessions::by_id(const Context& ctx, std::string_view id) {
  for (const BuiltInSession& session : all(ctx)) {
    auto code = store::parse_session_code(session.code);
    if (!code) continue;
    // Codes that do not parse and keys that cannot be derived are skipped.
    auto keys = store::SessionKeys::derive(*code);
    if (keys && keys->session_id() == id) return session;
  }
  return std::nullopt;
}

}  // namespace tovanel::service
