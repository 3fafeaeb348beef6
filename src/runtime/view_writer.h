#pragma once

#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "runtime/decode_error.h"
#include "runtime/view_node.h"
#include "runtime/wire_format.h"

namespace tovanel::runtime {

// Encodes view trees as app view bytes ("TNV2" and records), the inverse of
// decode_view: decoding what write() returns gives back an equal tree.
//
// write() is the whole-view entry point and only returns bytes that
// decode_view accepts. A ViewWriter object is also a record-level builder
// for tools and tests that need exact control over the record stream (for
// example to produce views the decoder must reject); record() and node()
// append without checking the result as a whole.
class ViewWriter {
 public:
  // Starts with the magic and no records.
  ViewWriter();

  // Encodes `root` (a ViewNode holding a Root). Fails with the reason the
  // decoder would give when the tree breaks a rule of the format (ids, limits,
  // UTF-8, structure), and with too_deep, before recursing further, when
  // containers or menus nest too deeply to encode.
  [[nodiscard]] static tl::expected<std::vector<std::uint8_t>, DecodeError> write(
      const ViewNode& root);

  // Appends one record exactly as given. `payload` must be shorter than
  // 4 GiB.
  ViewWriter& record(wire::RecordType type, std::uint32_t id = 0,
                     std::span<const std::uint8_t> payload = {});

  // Appends the records of `node`: for a Root its palette record (only the
  // slots that differ from the defaults, none when all are default) and its
  // child; for a container its open record, its children and its close
  // record; for a Reference with text also the text record. Fails, leaving
  // the bytes as they were, when the node cannot be represented at all
  // (lengths or counts beyond 32 bits, an empty boxed child, a Root below
  // the top, nesting deeper than the format allows).
  [[nodiscard]] tl::expected<void, DecodeError> node(const ViewNode& node);

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  tl::expected<void, DecodeError> write_node(const ViewNode& node, std::size_t open_containers);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace tovanel::runtime
