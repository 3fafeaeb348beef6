/*
 * Encodes and decodes the preview records through json::Codec. Decoding collects values against a
 * StructShape that fixes the field order and ignores unknown keys. It then reads each required
 * field by index through take and stops at the first error. Encoding always writes objects that
 * carry every key, including received.
 */
#include "store/local/invitation_preview.h"

#include <array>

namespace tovanel::json {

namespace {

// This order is both the object's key list and the position of each value in the array form.
constexpr std::array<std::string_view, 2> kReceivedFields{"session", "root_name"};
constexpr StructShape kReceivedShape{"ReceivedInvitation", kReceivedFields, UnknownFields::Ignore};

constexpr std::array<std::string_view, 4> kPreviewFields{"session", "paused", "retained",
                                                         "received"};
constexpr StructShape kPreviewShape{"InvitationPreview", kPreviewFields, UnknownFields::Ignore};
// The array form may stop before the optional last value.
constexpr StructShape kShortPreviewShape{"InvitationPreview", std::span(kPreviewFields).first(3),
                                         UnknownFields::Ignore};

// Reads required field i into out with T's codec. An error from require or from the codec is
// passed on unchanged, and out is left untouched on failure.
template <class T>
tl::expected<void, DecodeError> take(const Decoder& d, const FieldValues& f, std::size_t i,
                                     T& out) {
  auto v = f.require(i);
  if (!v) return tl::unexpected(std::move(v.error()));
  auto got = Codec<T>::decode(d, **v);
  if (!got) return tl::unexpected(std::move(got.error()));
  out = std::move(*got);
  return {};
}

}  // namespace

void Codec<store::ReceivedInvitation>::encode(Writer& w, const store::ReceivedInvitation& v) {
  w.begin_object();
  w.key("session");
  Codec<store::Session>::encode(w, v.session);
  w.key("root_name");
  w.string(v.root_name);
  w.end_object();
}

Decoded<store::ReceivedInvitation> Codec<store::ReceivedInvitation>::decode(const Decoder& d,
                                                                            const Value& v) {
  auto f = FieldValues::collect(d, v, kReceivedShape);
  if (!f) return tl::unexpected(std::move(f.error()));
  store::ReceivedInvitation out;
  if (auto r = take(d, *f, 0, out.session); !r) return tl::unexpected(std::move(r.error()));
  if (auto r = take(d, *f, 1, out.root_name); !r) return tl::unexpected(std::move(r.error()));
  return out;
}

void Codec<store::InvitationPreview>::encode(Writer& w, const store::InvitationPreview& v) {
  w.begin_object();
  w.key("session");
  w.string(v.session);
  w.key("paused");
  w.boolean(v.paused);
  w.key("retained");
  w.boolean(v.retained);
  w.key("received");
  // received is always written, through the optional codec, even when it is empty.
  Codec<std::optional<store::ReceivedInvitation>>::encode(w, v.received);
  w.end_object();
}

Decoded<store::InvitationPreview> Codec<store::InvitationPreview>::decode(const Decoder& d,
                                                                          const Value& v) {
  // Only an array of exactly three values uses the short shape; any other array, and any object,
  // is checked against all four fields.
  const StructShape& shape =
      v.is_array() && v.items().size() == 3 ? kShortPreviewShape : kPreviewShape;
  auto f = FieldValues::collect(d, v, shape);
  if (!f) return tl::unexpected(std::move(f.error()));
  store::InvitationPreview out;
  if (auto r = take(d, *f, 0, out.session); !r) return tl::unexpected(std::move(r.error()));
  if (auto r = take(d, *f, 1, out.paused); !r) return tl::unexpected(std::move(r.error()));
  if (auto r = take(d, *f, 2, out.retained); !r) return tl::unexpected(std::move(r.error()));
  // With the short shape there is no fourth slot, so received keeps its empty default; with the
  // full shape it also stays empty when get gives null.
  if (shape.fields.size() == 4) {
    if (const Value* received = f->get(3)) {
      auto got = Codec<std::optional<store::ReceivedInvitation>>::decode(d, *received);
      if (!got) return tl::unexpected(std::move(got.error()));
      out.received = std::move(*got);
    }
  }
  return out;
}

}  // namespace tovanel::json
