// Catalog records: a saved app session, how its build is chosen and who may
// update it, and the grant of a personal volume.
//
// JSON: objects with the keys in the order of the members below; every key is
// required, a repeated key is refused, and a record may also be given as an
// array of its fields in order. `Session` refuses unknown keys (a session the
// service describes in a way we do not understand is not one to act on);
// `PersonalVolumeGrant` ignores them.
#pragma once

#include <cstdint>
#include <string>

#include "json/codec.h"
#include "store/id.h"

namespace tovanel::store {

// How a session's build is chosen. JSON: internally tagged by `kind`:
// {"kind":"exact","build_id":...} or {"kind":"deployment","deployment_id":...}.
class BuildSelector {
 public:
  enum class Kind : std::uint8_t { Exact, Deployment };

  // An exact build.
  BuildSelector() = default;
  [[nodiscard]] static BuildSelector exact(std::string build_id) {
    return BuildSelector(Kind::Exact, std::move(build_id));
  }
  // Whatever build the deployment currently publishes.
  [[nodiscard]] static BuildSelector deployment(std::string deployment_id) {
    return BuildSelector(Kind::Deployment, std::move(deployment_id));
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The build id (`Exact`) or the deployment id (`Deployment`): plain texts,
  // not Ids.
  [[nodiscard]] const std::string& id() const { return id_; }

  friend bool operator==(const BuildSelector&, const BuildSelector&) = default;

 private:
  BuildSelector(Kind kind, std::string id) : kind_(kind), id_(std::move(id)) {}
  Kind kind_ = Kind::Exact;
  std::string id_;
};

// Who holds authority over a session's updates. JSON: "creator" or
// "deployment".
enum class UpdateAuthority : std::uint8_t { Creator, Deployment };

// One saved app session.
struct Session {
  std::string id;  // the 64-character session identifier (not an Id)
  BuildSelector selector;
  std::string resolved_build_id;  // the build the selector resolved to (not an Id)
  Id root_volume;
  Id session_volume;
  Id creator;  // the account that created the session
  UpdateAuthority update_authority = UpdateAuthority::Creator;

  friend bool operator==(const Session&, const Session&) = default;
};

// A grant of one personal volume.
struct PersonalVolumeGrant {
  Id volume;
  bool write = false;  // true: read and write; false: read only

  friend bool operator==(const PersonalVolumeGrant&, const PersonalVolumeGrant&) = default;
};

}  // namespace tovanel::store

namespace tovanel::json {

template <>
struct Codec<store::BuildSelector> {
  static void encode(Writer& w, const store::BuildSelector& v);
  static Decoded<store::BuildSelector> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<store::UpdateAuthority> {
  static void encode(Writer& w, store::UpdateAuthority v);
  static Decoded<store::UpdateAuthority> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<store::Session> {
  static void encode(Writer& w, const store::Session& v);
  static Decoded<store::Session> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<store::PersonalVolumeGrant> {
  static void encode(Writer& w, const store::PersonalVolumeGrant& v);
  static Decoded<store::PersonalVolumeGrant> decode(const Decoder& d, const Value& v);
};

}  // namespace tovanel::json
