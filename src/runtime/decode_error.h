#pragma once

#include <cstdint>
#include <string_view>

namespace tovanel::runtime {

// Why a view was rejected. Callers show every rejection the same way (as an
// invalid app view); the reason exists for tests and diagnostics.
enum class DecodeError : std::uint8_t {
  bad_magic,         // shorter than the magic, or another magic
  no_records,        // the magic alone
  truncated,         // a record header or payload runs past the end
  too_many_steps,    // over 2048 records, menu entries and autocomplete entries
  unknown_record,    // record number 0, 18, 19 or above 22
  bad_id,            // an id that must be 0 is not, or one that must be set is 0
  bad_payload,       // a length, count, range or flag outside its rule
  invalid_utf8,      // a string that is not valid UTF-8
  misplaced_record,  // a record not allowed where it stands (container state, order)
  too_deep,          // 32 open containers or eight menu levels exceeded
  incomplete_view,   // containers left open, or no top-level container
  duplicate_id,      // two nodes or menu items share an id
};

[[nodiscard]] constexpr std::string_view to_string(DecodeError error) {
  constexpr std::string_view kNames[] = {
      "bad_magic",        "no_records", "truncated",       "too_many_steps",
      "unknown_record",   "bad_id",     "bad_payload",     "invalid_utf8",
      "misplaced_record", "too_deep",   "incomplete_view", "duplicate_id",
  };
  return kNames[static_cast<std::uint8_t>(error)];
}

}  // namespace tovanel::runtime
