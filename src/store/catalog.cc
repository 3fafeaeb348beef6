/*
 * Provides the JSON codecs for catalog records. Session and PersonalVolumeGrant are described by
 * record tables, listing their members in order and saying whether unknown keys are refused or
 * ignored. BuildSelector is written by hand as an object tagged by "kind", and UpdateAuthority as
 * a string enum. Three parallel arrays, indexed by the selector's Kind value, link each kind name
 * to its one key and its shape name for errors.
 */
#include "store/catalog.h"

#include "json/record.h"

namespace tovanel::json {
namespace {

// The order matches BuildSelector::Kind: index 0 is Exact and index 1 is Deployment.
constexpr std::array<std::string_view, 2> kSelectorKinds{"exact", "deployment"};
// The one key each selector variant carries beside `kind`, by variant.
constexpr std::array<std::string_view, 2> kSelectorKeys{"build_id", "deployment_id"};
constexpr std::array<std::string_view, 2> kSelectorShapeNames{"BuildSelector::Exact",
                                                              "BuildSelector::Deployment"};

constexpr StringEnum<store::UpdateAuthority, 2> kUpdateAuthority{"UpdateAuthority",
                                                                 {"creator", "deployment"}};

// The member order here sets the key order and the element order of the array form. Unknown keys
// are refused.
constexpr auto kSession = record<store::Session>(
    "Session", {.unknown = UnknownFields::Refuse}, member("id", &store::Session::id),
    member("selector", &store::Session::selector),
    member("resolved_build_id", &store::Session::resolved_build_id),
    member("root_volume", &store::Session::root_volume),
    member("session_volume", &store::Session::session_volume),
    member("creator", &store::Session::creator),
    member("update_authority", &store::Session::update_authority));

constexpr auto kPersonalVolumeGrant =
    record<store::PersonalVolumeGrant>("PersonalVolumeGrant", {.unknown = UnknownFields::Ignore},
                                       member("volume", &store::PersonalVolumeGrant::volume),
                                       member("write", &store::PersonalVolumeGrant::write));

}  // namespace

void Codec<store::BuildSelector>::encode(Writer& w, const store::BuildSelector& v) {
  // The kind value picks the entries from the parallel arrays. A deployment selector encodes as
  // {"kind":"deployment","deployment_id":"..."}.
  const auto kind = static_cast<std::size_t>(v.kind());
  w.begin_object();
  w.key("kind");
  w.string(kSelectorKinds[kind]);
  w.key(kSelectorKeys[kind]);
  w.string(v.id());
  w.end_object();
}

Decoded<store::BuildSelector> Codec<store::BuildSelector>::decode(const Decoder& d,
                                                                  const Value& v) {
  // On success, *kind is the tag's index in kSelectorKinds and is used to index the parallel
  // arrays.
  auto kind = internal_tag(d, v, "BuildSelector", "kind", kSelectorKinds);
  if (!kind) return tl::unexpected(std::move(kind.error()));
  // The shape names only the one key that belongs to this kind. Other keys, "kind" among them, are
  // ignored when the id is read.
  const StructShape shape{kSelectorShapeNames[*kind], std::span(&kSelectorKeys[*kind], 1),
                          UnknownFields::Ignore};
  auto id = variant_field<std::string>(d, v, shape);
  if (!id) return tl::unexpected(std::move(id.error()));
  // Index 0 builds an exact selector; any other index builds a deployment selector.
  return *kind == 0 ? store::BuildSelector::exact(std::move(*id))
                    : store::BuildSelector::deployment(std::move(*id));
}

void Codec<store::UpdateAuthority>::encode(Writer& w, store::UpdateAuthority v) {
  kUpdateAuthority.encode(w, v);
}

Decoded<store::UpdateAuthority> Codec<store::UpdateAuthority>::decode(const Decoder& d,
                                                                      const Value& v) {
  return kUpdateAuthority.decode(d, v);
}

void Codec<store::Session>::encode(Writer& w, const store::Session& v) {
  kSession.encode(w, v);
}

Decoded<store::Session> Codec<store::Session>::decode(const Decoder& d, const Value& v) {
  return kSession.decode(d, v);
}

void Codec<store::PersonalVolumeGrant>::encode(Writer& w, const store::PersonalVolumeGrant& v) {
  kPersonalVolumeGrant.encode(w, v);
}

Decoded<store::PersonalVolumeGrant> Codec<store::PersonalVolumeGrant>::decode(const Decoder& d,
                                                                              const Value& v) {
  return kPersonalVolumeGrant.decode(d, v);
}

}  // namespace tovanel::json
