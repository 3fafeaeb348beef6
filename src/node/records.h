// Reply records the service client defines: the change token of a change
// wait, the cursor of a log page, and a running session's presentation.
//
// Each is a json::Record (json/record.h) built from its `members()` table:
// encoded as a compact JSON object with its members in the order listed here.
// Decoding takes members by name and ignores unknown ones (the service may
// add members); a repeated member is "duplicate field", a missing one
// "missing field" except where a member is optional (it is then absent).
// Like the store's records, each may also be read from an array holding its
// members in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/codec.h"
#include "json/record.h"
#include "store/catalog.h"
#include "store/id.h"

namespace tovanel::node {

// The member tables of node's records and requests are json::Record tables.
using json::Field;
using json::kIsOptional;
using json::member;

using Bytes = std::vector<std::uint8_t>;

// A point in the store's history; the service decides how it advances.
struct ChangeToken {
  store::Id generation;
  std::uint64_t sequence = 0;

  static constexpr auto members() {
    return std::tuple{member("generation", &ChangeToken::generation),
                      member("sequence", &ChangeToken::sequence)};
  }

  friend bool operator==(const ChangeToken&, const ChangeToken&) = default;
};

// Where the next "logs" request continues; sent back unchanged as its `after`.
struct LogCursor {
  std::string service;
  std::uint64_t instance = 0;
  std::uint64_t next = 0;

  static constexpr auto members() {
    return std::tuple{member("service", &LogCursor::service),
                      member("instance", &LogCursor::instance), member("next", &LogCursor::next)};
  }

  friend bool operator==(const LogCursor&, const LogCursor&) = default;
};

// The update state of a presentation. The service owns its shape: the whole
// object is kept as compact JSON text and written back unchanged, and the
// three members the desktop acts on are read out when they are texts (a
// member that is missing or of another type reads as absent, and the desktop
// falls back to its own wording).
class UpdateNotice {
 public:
  // Reads an object; any other JSON type is a type error.
  [[nodiscard]] static json::Decoded<UpdateNotice> from_value(const json::Decoder& d,
                                                              const json::Value& v);

  // The object as compact JSON.
  [[nodiscard]] const std::string& json() const { return json_; }
  // "consent" when the update waits for the user's review.
  [[nodiscard]] const std::optional<std::string>& kind() const { return kind_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  [[nodiscard]] const std::optional<std::string>& build_id() const { return build_id_; }

  friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;

 private:
  std::string json_ = "{}";
  std::optional<std::string> kind_;
  std::optional<std::string> message_;
  std::optional<std::string> build_id_;
};

// What the service answers for a running session: its record, encoded view,
// log lines, invitation link, availability and pending update.
struct Presentation {
  store::Session session;
  Bytes view;
  std::vector<std::string> logs;
  std::string invitation;
  std::string availability;
  // None when the member is null or missing.
  std::optional<UpdateNotice> update;

  static constexpr auto members() {
    return std::tuple{member("session", &Presentation::session),
                      member("view", &Presentation::view),
                      member("logs", &Presentation::logs),
                      member("invitation", &Presentation::invitation),
                      member("availability", &Presentation::availability),
                      member("update", &Presentation::update)};
  }

  friend bool operator==(const Presentation&, const Presentation&) = default;
};

}  // namespace tovanel::node

namespace tovanel::json {

template <>
struct Codec<node::ChangeToken> {
  static void encode(Writer& w, const node::ChangeToken& v);
  static Decoded<node::ChangeToken> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<node::LogCursor> {
  static void encode(Writer& w, const node::LogCursor& v);
  static Decoded<node::LogCursor> decode(const Decoder& d, const Value& v);
};

template <>
struct Codec<node::UpdateNotice> {
  static void encode(Writer& w, const node::UpdateNotice& v) { w.raw(v.json()); }
  static Decoded<node::UpdateNotice> decode(const Decoder& d, const Value& v) {
    return node::UpdateNotice::from_value(d, v);
  }
};

template <>
struct Codec<node::Presentation> {
  static void encode(Writer& w, const node::Presentation& v);
  static Decoded<node::Presentation> decode(const Decoder& d, const Value& v);
  // `view`: a reply's view is read packed (json::parse_options_for).
  static std::span<const std::string_view> packed_members();
};

}  // namespace tovanel::json
