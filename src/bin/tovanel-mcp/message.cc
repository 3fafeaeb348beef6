/*
 * Decodes the JSON-RPC envelope of a parsed line and the parameters of a tool call. Both go
 * through pick, which matches wanted names in one pass over an object's members; the results point
 * into the document, which must outlive them.
 */
#include "bin/tovanel-mcp/message.h"

#include <array>

namespace tovanel::mcp {

namespace {

// Finds the members named in `names` in one pass. A repeated one makes the
// whole object undecodable (its value would otherwise depend on which copy
// a reader happens to keep).
template <std::size_t N>
bool pick(const json::Value& object, const std::array<std::string_view, N>& names,
          std::array<const json::Value*, N>& found) {
  found.fill(nullptr);
  for (const json::Member& m : object.members()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (m.key() != names[i]) continue;
      // A second copy of a wanted name fails the whole object, even when both copies hold equal
      // values.
      if (found[i] != nullptr) return false;
      found[i] = &m.value;
      break;
    }
  }
  return true;
}

constexpr std::array<std::string_view, 3> kMessageMembers = {"id", "method", "params"};
constexpr std::array<std::string_view, 2> kCallMembers = {"name", "arguments"};

}  // namespace

std::optional<Message> decode_message(const json::Document& doc) {
  const json::Value& root = doc.root();
  if (!root.is_object()) return std::nullopt;
  std::array<const json::Value*, 3> found{};
  if (!pick(root, kMessageMembers, found) || found[0] == nullptr) return std::nullopt;
  Message message;
  // The id's raw source text is kept so the reply echoes it unchanged; any JSON value passes here,
  // null included.
  message.id = doc.raw(*found[0]);
  if (found[1] != nullptr && found[1]->is_string()) message.method = found[1]->string();
  if (found[2] != nullptr && !found[2]->is_null()) message.params = found[2];
  return message;
}

std::optional<Call> decode_call(const json::Document& doc, const json::Value* params) {
  if (params == nullptr || !params->is_object()) return std::nullopt;
  std::array<const json::Value*, 2> found{};
  if (!pick(*params, kCallMembers, found) || found[0] == nullptr || !found[0]->is_string()) {
    return std::nullopt;
  }
  Call call;
  call.name = found[0]->string();
  // An absent arguments member becomes the text "null"; a present one, null included, keeps its
  // own source text.
  call.arguments = found[1] != nullptr ? doc.raw(*found[1]) : std::string_view("null");
  return call;
}

}  // namespace tovanel::mcp
