/*
 * Turns header JSON text into a BundleHeader and back. parse reads the document, collects its
 * members against kShape, then decodes name, icon, wasm_len and resources in that order, so the
 * first failing field decides the error. parse_resources applies valid_resource_name and the size
 * bound to each map entry, then sorts the entries and refuses repeats, which gives the byte-wise
 * order the file is laid out in. encode writes the same four keys by the same Field indices and
 * checks nothing.
 */
#include "package/bundle_header.h"

#include <algorithm>
#include <array>

#include "json/decode.h"
#include "json/document.h"
#include "json/writer.h"
#include "package/bundle_format.h"

namespace tovanel::package {
namespace {

// The enumerators index kFields, so the two must stay in the same order; parse and encode both
// reach keys through these indices.
enum Field : std::size_t { kName, kIcon, kWasmLen, kResources };
constexpr std::array<std::string_view, 4> kFields = {"name", "icon", "wasm_len", "resources"};
constexpr json::StructShape kShape{"BundleHeader", kFields, json::UnknownFields::Refuse};

// One message for every resource-map rule (count, name, size, repeat), so callers cannot tell
// which rule failed.
constexpr std::string_view kInvalidResourceMap = "invalid resource map";

PackageError header_error(const json::DecodeError& e) {
  return PackageError::header(e.to_string());
}

// Returns the map's entries sorted by name, or the first failure; the order of members in the JSON
// text does not matter.
tl::expected<std::vector<BundleResource>, PackageError> parse_resources(const json::Decoder& d,
                                                                        const json::Value& map) {
  if (!map.is_object()) return tl::unexpected(header_error(d.invalid_type(map, "a map")));
  const auto invalid = [&] {
    return tl::unexpected(header_error(d.custom(map, std::string(kInvalidResourceMap))));
  };

  const auto members = map.members();
  // Counted before anything is copied, so a huge map costs nothing more.
  if (members.size() > format::kMaxResources) return invalid();

  std::vector<BundleResource> resources;
  resources.reserve(members.size());
  for (const json::Member& m : members) {
    // A size that is not an unsigned integer reports the decoder's own message rather than
    // "invalid resource map".
    auto size = d.u64(m.value);
    if (!size) return tl::unexpected(header_error(size.error()));
    // For example "icons//a", "../x", "/abs" or a size of 128 MiB plus one byte each end here.
    if (!BundleHeader::valid_resource_name(m.key()) || *size > format::kMaxBundleSize) {
      return invalid();
    }
    resources.push_back({std::string(m.key()), *size});
  }
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values: the byte-wise order the file is laid out in.
  std::sort(resources.begin(), resources.end(),
            [](const BundleResource& a, const BundleResource& b) { return a.name < b.name; });
  // Sorting puts equal names next to each other, so one pass over neighbours finds any name that
  // occurs twice.
  const auto repeated = std::adjacent_find(
      resources.begin(), resources.end(),
      [](const BundleResource& a, const BundleResource& b) { return a.name == b.name; });
  if (repeated != resources.end()) return invalid();
  return resources;
}

}  // namespace

// Splits at each '/' and refuses an empty or ".." segment: "a/b" passes, while "a/b/" fails on its
// empty last segment and "a/../b" on "..".
bool BundleHeader::valid_resource_name(std::string_view name) {
  if (name.empty() || name.size() > format::kMaxResourceNameSize || name.front() == '/') {
    return false;
  }
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    const std::string_view segment = name.substr(
        begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    if (segment.empty() || segment == "..") return false;
    // The last segment has been checked, so the loop ends here.
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

tl::expected<BundleHeader, PackageError> BundleHeader::parse(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return tl::unexpected(header_error(json::from_parse_error(doc.error())));
  const json::Decoder d(*doc);
  const json::Value& root = doc->root();
  // FieldValues would also take a positional array; the header is an object.
  if (!root.is_object()) {
    return tl::unexpected(header_error(d.invalid_type(root, "struct BundleHeader")));
  }
  auto fields = json::FieldValues::collect(d, root, kShape);
  if (!fields) return tl::unexpected(header_error(fields.error()));

  BundleHeader header;
  auto name = fields->require(kName).and_then([&](const json::Value* v) { return d.string(*v); });
  if (!name) return tl::unexpected(header_error(name.error()));
  header.name = std::move(*name);

  // A missing or null "icon" leaves header.icon empty; any other value must be a string.
  if (const json::Value* icon = fields->get(kIcon); icon != nullptr && !icon->is_null()) {
    auto text_value = d.string(*icon);
    if (!text_value) return tl::unexpected(header_error(text_value.error()));
    header.icon = std::move(*text_value);
  }

  auto wasm_len =
      fields->require(kWasmLen).and_then([&](const json::Value* v) { return d.u64(*v); });
  if (!wasm_len) return tl::unexpected(header_error(wasm_len.error()));
  header.wasm_len = *wasm_len;

  auto map = fields->require(kResources);
  if (!map) return tl::unexpected(header_error(map.error()));
  // parse_resources already returns a PackageError, so its error is passed on unchanged.
  auto resources = parse_resources(d, **map);
  if (!resources) return tl::unexpected(std::move(resources.error()));
  header.resources = std::move(*resources);
  return header;
}

// A header that came from parse encodes its resources in sorted order, so parsing that text again
// gives an equal header.
std::string BundleHeader::encode() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key(kFields[kName]);
  w.string(name);
  if (icon) {
    w.key(kFields[kIcon]);
    w.string(*icon);
  }
  w.key(kFields[kWasmLen]);
  w.u64(wasm_len);
  w.key(kFields[kResources]);
  w.begin_object();
  for (const BundleResource& r : resources) {
    w.key(r.name);
    w.u64(r.size);
  }
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace tovanel::package
