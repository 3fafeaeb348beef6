// The local service's answer to "preview-invitation", as the desktop reads
// it.
//
// JSON: objects whose unknown keys are ignored; a repeated key is refused and
// a missing required key is "missing field". Both records may also be given
// as arrays of their values in order; `received` may be left off the end of
// such an array, as it may be left out of the object.
#pragma once

#include <optional>
#include <string>

#include "json/codec.h"
#include "store/catalog.h"

namespace tovanel::store {

// The invited session's details, once the service has fetched them.
struct ReceivedInvitation {
  Session session;
  std::string root_name;  // the name of the session's root volume
  friend bool operator==(const ReceivedInvitation&, const ReceivedInvitation&) = default;
};

struct InvitationPreview {
  std::string session;    // the invited session's 64-character identifier
  bool paused = false;    // the user has paused this invitation
  bool retained = false;  // the session is already kept on this device
  std::optional<ReceivedInvitation> received;
  friend bool operator==(const InvitationPreview&, const InvitationPreview&) = default;
};

}  // namespace tovanel::store

namespace tovanel::json {

template <>
struct Codec<store::ReceivedInvitation> {
  static void encode(Writer& w, const store::ReceivedInvitation& v);
  static Decoded<store::ReceivedInvitation> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<store::InvitationPreview> {
  static void encode(Writer& w, const store::InvitationPreview& v);
  static Decoded<store::InvitationPreview> decode(const Decoder& d, const Value& v);
};

}  // namespace tovanel::json
