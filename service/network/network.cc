/*
 * Converts change scopes to and from their change-log names by scanning kChangeScopeNames.
 */
#include "service/network/network.h"

namespace tovanel::service {

std::string_view scope_name(ChangeScope scope) {
  for (const auto& n : kChangeScopeNames) {
    if (n.scope == scope) return n.name;
  }
  return {};
}

std::optional<ChangeScope> scope_from_name(std::string_view name) {
  for (const auto& n : kChangeScopeNames) {
    if (n.name == name) return n.scope;
  }
  // An unknown name gives nullopt, which marks an entry that may concern anyone.
  return std::nullopt;
}

}  // namespace tovanel::service
