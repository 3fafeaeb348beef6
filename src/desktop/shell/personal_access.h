// The personal-volume review state the Shell holds. Plain data owned by
// the Shell.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/document.h"
#include "store/id.h"

namespace tovanel::desktop {

// The last personal-volumes request made for a session.
struct PersonalRequest {
  std::string session;
  std::string build;
};

// A save of the review in flight.
struct PersonalSave {
  std::string build;
  // The launch under way when the user saved, if any.
  std::optional<std::string> launching_session;
  // The session the review was opened for, when it was for this build.
  std::optional<std::string> requested_session;
};

struct PersonalAccessState {
  std::optional<PersonalRequest> request;
  // The open review: the service's answer to personal-volumes.
  std::optional<json::Document> volume_access;
  // Ticked volumes, with their write permission, in Id order.
  std::map<store::Id, bool> selection;
  std::optional<PersonalSave> pending_save;
  // The text of the last failure of the review.
  std::string error;
};

}  // namespace tovanel::desktop
