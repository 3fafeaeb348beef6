/*
 * Adds an `app_name` to every session object in a service reply, taken from the display name
 * stored in the bundle at profile/builds/<build id>. Names keeps those names in a cache keyed by
 * build id across calls. enrich checks every session's build id before anything else, removes
 * cache entries for builds no longer listed, reads bundles for builds it has not seen, then writes
 * the reply out again and parses the result to replace it. A bundle that cannot be read is cached
 * as having no name and shows as kAppUnavailable until forget drops that entry.
 */
#include "node/session_names.h"

#include <set>
#include <vector>

#include "json/writer.h"
#include "package/fd_file.h"
#include "package/package.h"
#include "trace/src/trace.h"

namespace tovanel::node {

namespace {

std::optional<std::string> read_bundle_name(const std::filesystem::path& bundle) {
  // A file that cannot be opened or a header that cannot be read both give no name; the caller
  // caches that result.
  auto file = package::FdFile::open(bundle.string());
  if (!file) return std::nullopt;
  auto name = package::Package::read_display_name(*file);
  if (!name) return std::nullopt;
  return std::move(*name);
}

// The reply again, with each session object given its `app_name`.
std::string rewrite(const json::Value& root, const json::Value& sessions,
                    const std::vector<std::string_view>& names) {
  std::string out;
  // The length of the original reply plus 32 bytes per session, as a guess at the size of the
  // rewritten text.
  out.reserve(root.span().end - root.span().begin + names.size() * 32);
  json::Writer w(out);
  w.begin_object();
  for (const json::Member& m : root.members()) {
    w.key(m.key());
    // The sessions array is recognised by address, so only that exact value is rebuilt.
    if (&m.value != &sessions) {
      w.value(m.value);
      continue;
    }
    w.begin_array();
    for (std::size_t i = 0; i < sessions.items().size(); ++i) {
      w.begin_object();
      for (const json::Member& field : sessions.items()[i].members()) {
        // An existing app_name is skipped and written again last, so each object ends up with
        // exactly one.
        if (field.key() == "app_name") continue;
        w.key(field.key());
        w.value(field.value);
      }
      w.key("app_name");
      w.string(names[i]);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return out;
}

}  // namespace

bool is_build_id(std::string_view text) {
  // Exactly kBuildIdLength lowercase hex characters; with no separators or dots possible, the id
  // is safe to use as a single component under "builds".
  if (text.size() != kBuildIdLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Names::Names() : reader_(read_bundle_name) {}

void Names::forget(std::string_view build) {
  if (auto it = cache_.find(build); it != cache_.end()) cache_.erase(it);
}

std::optional<std::string> Names::enrich(const std::filesystem::path& profile,
                                         json::Document& reply) {
  trace::Span span("ui.session_names");
  const json::Value& root = reply.root();
  const json::Value* sessions = root.find("sessions");
  if (sessions == nullptr || !sessions->is_array()) return std::nullopt;
  const auto items = sessions->items();
  if (items.size() > kMaxListedSessions) return std::string(kTooManySessions);

  // Identities first: a malformed one refuses the whole list before the
  // cache changes.
  std::vector<std::string_view> builds;
  builds.reserve(items.size());
  for (const json::Value& session : items) {
    const json::Value* build = session.find("resolved_build_id");
    if (build == nullptr || !build->is_string()) return std::string(kMissingBuildIdentity);
    if (!is_build_id(build->string())) return std::string(kInvalidAppIdentity);
    builds.push_back(build->string());
  }

  const std::set<std::string_view> listed(builds.begin(), builds.end());
  // Builds that are no longer listed leave the cache, so kMaxNamedBuilds is checked against the
  // current list only.
  std::erase_if(cache_, [&](const auto& entry) { return !listed.contains(entry.first); });

  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (std::string_view build : builds) {
    auto it = cache_.find(build);
    if (it == cache_.end()) {
      // A build listed twice reuses the entry made for its first appearance, so it counts once
      // toward the limit.
      if (cache_.size() >= kMaxNamedBuilds) return std::string(kTooManyApps);
      trace::Span read("ui.session_name.read_header");
      it = cache_.emplace(std::string(build), reader_(profile / "builds" / std::string(build)))
               .first;
    }
    names.push_back(it->second ? std::string_view(*it->second) : kAppUnavailable);
  }

  // The reply is replaced only after the rewritten text parses; on failure it is left unchanged.
  auto enriched = json::Document::parse(rewrite(root, *sessions, names));
  if (!enriched) return enriched.error().to_string();
  reply = std::move(*enriched);
  return std::nullopt;
}

}  // namespace tovanel::node
