#include "node/request.h"

#include <array>
#include <utility>

namespace tovanel::node {
namespace {

constexpr std::string_view kOp = "op";

template <std::size_t... I>
constexpr auto make_wire_names(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{
      std::variant_alternative_t<I, Request>::kWire...};
}
constexpr auto kWireNames = make_wire_names(std::make_index_sequence<kOperationCount>{});

template <std::size_t N>
constexpr bool names_unique(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}
static_assert(names_unique(kWireNames), "two operations share a wire name");

// Each operation's members share the request object with `op`, so a request
// has no array form; unknown keys (`op` among them) are ignored.
template <class Op>
constexpr auto kOperation = json::record<Op>("Request",
                                             {.unknown = json::UnknownFields::Ignore,
                                              .array = json::ArrayForm::Refuse},
                                             Op::members());

template <class Op>
constexpr bool members_clear_of_op() {
  for (std::string_view name : kOperation<Op>.names()) {
    if (name == kOp) return false;
  }
  return true;
}
template <std::size_t... I>
constexpr bool all_members_clear_of_op(std::index_sequence<I...>) {
  return (members_clear_of_op<std::variant_alternative_t<I, Request>>() && ...);
}
// `op` is the tag; a member of that name could never be read back.
static_assert(all_members_clear_of_op(std::make_index_sequence<kOperationCount>{}));

using DecodeFn = json::Decoded<Request> (*)(const json::Decoder&, const json::Value&);

template <class Op>
json::Decoded<Request> decode_operation(const json::Decoder& d, const json::Value& v) {
  auto got = kOperation<Op>.decode(d, v);
  if (!got) return tl::unexpected(std::move(got.error()));
  return Request(std::in_place_type<Op>, std::move(*got));
}

template <std::size_t... I>
constexpr auto make_decoders(std::index_sequence<I...>) {
  return std::array<DecodeFn, sizeof...(I)>{
      &decode_operation<std::variant_alternative_t<I, Request>>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kOperationCount>{});

}  // namespace

std::span<const std::string_view> wire_names() {
  return kWireNames;
}

std::string_view wire_name(const Request& request) {
  return kWireNames[request.index()];
}

Request clone(const Request& request) {
  // Every operation holds its members by value, so a copy shares nothing.
  return request;
}

std::string encode_request(const Request& request) {
  return json::to_json(request);
}

json::Decoded<Request> decode_request(std::string_view text) {
  return json::from_json<Request>(text);
}

json::Decoded<Request> decode_request(const json::Decoder& d, const json::Value& v) {
  // The tag is found first, wherever it stands; the operation's members are
  // then read from the same object, where `op` is just an ignored key.
  auto op = json::internal_tag(d, v, "Request", kOp, kWireNames);
  if (!op) return tl::unexpected(std::move(op.error()));
  return kDecoders[*op](d, v);
}

}  // namespace tovanel::node

namespace tovanel::json {

void Codec<node::Request>::encode(Writer& w, const node::Request& v) {
  w.begin_object();
  w.key(node::kOp);
  w.string(node::wire_name(v));
  std::visit([&w]<class Op>(const Op& op) { node::kOperation<Op>.encode_members(w, op); }, v);
  w.end_object();
}

}  // namespace tovanel::json
