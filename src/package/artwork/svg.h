#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>

#include "package/artwork/artwork.h"

namespace tovanel::package::artwork {

inline constexpr std::size_t kMaxSvgBytes = 16 * 1024;
inline constexpr std::size_t kMaxSvgNodes = 512;

// Renders SVG icon text into a `size` x `size` square, scaled to fit and
// centred, or refuses it. Before anything is drawn the whole document is
// checked: at most kMaxSvgBytes of UTF-8 (any encoding declaration is
// ignored), well-formed XML of at most kMaxSvgNodes nodes (elements, text,
// comments, processing instructions) without a document type declaration,
// only shape, grouping, metadata and gradient elements, no `href`
// attributes, and every `url(` in an attribute value a reference to a
// fragment of the same document.
[[nodiscard]] tl::expected<Image, std::string> decode_svg(std::span<const std::uint8_t> bytes,
                                                          std::uint32_t size);

}  // namespace tovanel::package::artwork
