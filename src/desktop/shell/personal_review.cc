/*
 * Checks the service's personal-volumes answer and keeps the review the user edits before saving.
 * requested records which build and session an answer must match; on_answer filters by that record
 * and by any save in flight, runs read_volume_access, then takes the answer's grants as the
 * starting ticks and bumps the generation. toggle and check work on those ticks; save_request
 * turns them into the request, and save_sent records the save in flight. on_save_answer matches
 * the answer to that save by build and closes the review only when the service confirmed and the
 * same build is still open.
 */
#include "desktop/shell/personal_review.h"

#include <algorithm>
#include <set>
#include <utility>

#include "json/codec.h"
#include "store/catalog.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

constexpr std::size_t kBuildTextSize = 64;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The service may write a build in either case; what matters is that it
// names one build exactly.
bool is_build_text(std::string_view text) {
  // Length is tested first: "ab" fails on size alone, and 64 characters with one 'g' among them
  // fail the digit test.
  return text.size() == kBuildTextSize && std::all_of(text.begin(), text.end(), is_hex);
}

// Wraps a fixed text as the error side, so every check can return early with one call.
tl::unexpected<std::string> refuse(std::string_view text) {
  return tl::unexpected(std::string(text));
}

}  // namespace

tl::expected<VolumeAccess, std::string> read_volume_access(const json::Document& answer) {
  const json::Decoder decoder(answer);
  const json::Value& root = answer.root();
  const json::Value* version = root.find("version");
  if (version == nullptr || !version->is_string()) return refuse("Missing app build");
  if (!is_build_text(version->string())) return refuse("Invalid app build");

  const json::Value* volumes = root.find("volumes");
  if (volumes == nullptr || !volumes->is_array()) {
    return refuse("Missing personal volumes");
  }
  // The count is checked before any item is read, so an oversized list is refused without walking
  // it; exactly 128 volumes still pass.
  if (volumes->items().size() > kMaxPersonalVolumes) {
    return refuse("Personal volume access supports at most 128 volumes.");
  }

  VolumeAccess access;
  access.version = std::string(version->string());
  access.volumes.reserve(volumes->items().size());
  // Ids seen so far: they catch a repeated volume here, and later they check that each grant names
  // a listed volume.
  std::set<store::Id> listed;
  std::size_t name_bytes = 0;
  for (const json::Value& volume : volumes->items()) {
    if (!volume.is_object()) {
      return tl::unexpected(decoder.invalid_type(volume, "struct PersonalVolume").to_string());
    }
    const json::Value* id_value = volume.find("id");
    if (id_value == nullptr) return tl::unexpected(decoder.missing_field(volume, "id").to_string());
    auto id = json::Codec<store::Id>::decode(decoder, *id_value);
    if (!id) return tl::unexpected(id.error().to_string());
    if (!listed.insert(*id).second) return refuse("Duplicate personal volume");
    const json::Value* name = volume.find("name");
    if (name == nullptr || !name->is_string()) return refuse("Missing volume name");
    // A running total over all names, checked after each one: two names of 40000 bytes reach
    // 80000, past 65536, so the second volume is refused.
    name_bytes += name->string().size();
    if (name_bytes > kMaxPersonalNameBytes) {
      return refuse("Personal volume names exceed 64 KiB.");
    }
    access.volumes.push_back(PersonalVolume{*id, std::string(name->string())});
  }

  const json::Value* grants = root.find("grants");
  // An absent or null `grants` leaves the grants empty, so the review opens with nothing ticked.
  if (grants != nullptr && !grants->is_null()) {
    auto decoded = json::Codec<std::vector<store::PersonalVolumeGrant>>::decode(decoder, *grants);
    if (!decoded) return tl::unexpected(decoded.error().to_string());
    for (const store::PersonalVolumeGrant& grant : *decoded) {
      // A grant must name a listed volume, and a second grant for the same volume fails because
      // emplace reports no insertion.
      if (!listed.contains(grant.volume) ||
          !access.grants.emplace(grant.volume, grant.write).second) {
        return refuse("Personal access contains an unavailable or duplicate volume.");
      }
    }
  }
  return access;
}

// --- Asking -----------------------------------------------------------------

void PersonalReview::requested(const std::string& build, std::optional<std::string> session) {
  if (session) {
    request_ = PersonalRequest{std::move(*session), build};
  } else {
    request_.reset();
  }
}

// --- The answer -------------------------------------------------------------

PersonalReview::Answer PersonalReview::on_answer(const json::Document& answer,
                                                 const std::optional<std::string>& shown_session) {
  // The ticks under way are what is being saved; a new answer must not
  // replace them behind the save's back.
  if (pending_save_) return {};
  // With no request recorded, any well-formed answer opens a review.
  if (request_) {
    // Asked for a session: only its build's answer, and only while that
    // session is still the one shown, opens a review for it.
    const json::Value* version = answer.root().find("version");
    // The sessions are compared as optionals: an empty `shown_session` never matches a request
    // made for a session.
    if (version == nullptr || !version->is_string() || version->string() != request_->build ||
        shown_session != request_->session) {
      return {};
    }
  }
  auto access = read_volume_access(answer);
  // Nothing has been assigned yet, so a rejected answer leaves the open review and its ticks as
  // they were.
  if (!access) return {Outcome::Rejected, std::move(access.error())};
  selection_ = access->grants;
  access_ = std::move(*access);
  // Bumped only when a review opens, so it marks each opening, not each edit.
  ++generation_;
  return {Outcome::Opened, {}};
}

// --- The open review --------------------------------------------------------

PersonalCheck PersonalReview::check(const store::Id& volume, Permission permission) const {
  const auto it = selection_.find(volume);
  const bool selected = it != selection_.end();
  PersonalCheck shown;
  shown.label = permission_label(permission);
  // With selection {A: false}, Read shows checked and Write shows unchecked but enabled.
  shown.checked = permission == Permission::Read ? selected : selected && it->second;
  // Write access also needs read access.
  shown.disabled = saving() || (permission == Permission::Write && !selected);
  return shown;
}

bool PersonalReview::toggle(const store::Id& volume, Permission permission) {
  trace::Span span("ui.personal.edit");
  if (!access_ || pending_save_) return false;
  // A linear search over the review's volumes; a click on an id the answer did not list changes
  // nothing.
  const bool listed = std::any_of(access_->volumes.begin(), access_->volumes.end(),
                                  [&](const PersonalVolume& v) { return v.id == volume; });
  if (!listed) return false;
  const auto it = selection_.find(volume);
  if (permission == Permission::Read) {
    if (it != selection_.end()) {
      selection_.erase(it);
    } else {
      // A fresh tick is read only; write must be ticked separately.
      selection_.emplace(volume, false);
    }
    return true;
  }
  // Write on an unticked volume is refused and reports no change.
  if (it == selection_.end()) return false;
  it->second = !it->second;
  return true;
}

// --- Saving -----------------------------------------------------------------

std::optional<node::SelectPersonalVolumes> PersonalReview::save_request() const {
  if (!access_ || pending_save_) return std::nullopt;
  node::SelectPersonalVolumes request;
  request.version = access_->version;
  request.grants.reserve(selection_.size());
  // The map's order is the ascending Id order the service expects.
  for (const auto& [volume, write] : selection_) {
    request.grants.push_back(store::PersonalVolumeGrant{volume, write});
  }
  return request;
}

void PersonalReview::save_sent(std::optional<std::string> launching_session) {
  // Without an open review no save is recorded, so its answer will later be ignored.
  if (!access_) return;
  PersonalSave save;
  save.build = access_->version;
  save.launching_session = std::move(launching_session);
  // The requested session is kept only when the request was for this same build.
  if (request_ && request_->build == access_->version) save.requested_session = request_->session;
  pending_save_ = std::move(save);
}

bool PersonalReview::cancel() {
  if (pending_save_ || !access_) return false;
  access_.reset();
  return true;
}

void PersonalReview::close() {
  // The request and any save in flight stay, so the save's answer is still matched by build.
  access_.reset();
}

PersonalReview::SaveAnswer PersonalReview::on_save_answer(std::string_view version,
                                                          const ReplyResult& result) {
  // An answer for another build is ignored and leaves the save in flight waiting.
  if (!pending_save_ || pending_save_->build != version) return {};
  SaveAnswer answer;
  answer.save = std::move(pending_save_);
  // A moved-from optional stays engaged, so without this reset saving() would stay true.
  pending_save_.reset();
  if (!result) {
    answer.outcome = SaveOutcome::Failed;
    answer.error = result.error();
    return answer;
  }
  const json::Value* selected = result->root().find("personal_volumes_selected");
  // A missing, non-boolean or false flag all count as not confirmed.
  if (selected == nullptr || !selected->is_bool() || !selected->boolean()) {
    answer.outcome = SaveOutcome::NotConfirmed;
    answer.error = std::string(kAccessNotConfirmedText);
    return answer;
  }
  // The review was closed or reopened on another build, so it and the recorded request are left
  // alone.
  if (!access_ || access_->version != version) {
    answer.outcome = SaveOutcome::Confirmed;
    return answer;
  }
  // Closing also forgets the request; the ticks stay until the next answer replaces them.
  access_.reset();
  request_.reset();
  answer.outcome = SaveOutcome::Closed;
  return answer;
}

}  // namespace tovanel::desktop
