/*
 * Checks PersonalAccessDeclaration::read, which takes an access level from one named resource of a
 * bundle, and Package::read_resource, a lookup by name with a size bound. declared() writes a real
 * bundle with or without the declaration, so every text case goes through normal framing. A
 * framing failure keeps its own error kind rather than becoming invalid_personal_access.
 */
#include "package/personal_access_declaration.h"

#include <gtest/gtest.h>

#include <string>

#include "bundle_test_support.h"
#include "package/bundle_writer.h"
#include "package/memory_file.h"
#include "package/package.h"

namespace tovanel::package {
namespace {

using testing::bytes_of;
using testing::frame;

// A second resource holding the valid word "write" is always present, so a level can come only
// from the declaration's own name; without a declaration the result must be none.
tl::expected<PersonalAccess, PackageError> declared(std::optional<std::string> resource) {
  BundleWriter writer("App");
  writer.payload({1, 2});
  writer.resource("other", bytes_of("write"));
  if (resource)
    writer.resource(std::string(PersonalAccessDeclaration::kResourceName), bytes_of(*resource));
  auto bytes = writer.bytes();
  EXPECT_TRUE(bytes.has_value());
  MemoryFile file(*bytes);
  return PersonalAccessDeclaration::read(file);
}

TEST(PersonalAccessDeclarationTest, ReadsTheDeclaredLevel) {
  EXPECT_EQ(declared(std::nullopt), PersonalAccess::none);
  // Accepted here are "read" and "write" with one trailing "\n"; case changes, trailing spaces, a
  // second newline, "\r\n" and the empty text are refused.
  EXPECT_EQ(declared("read"), PersonalAccess::read);
  EXPECT_EQ(declared("write\n"), PersonalAccess::write);
  const PackageError invalid(PackageErrorKind::invalid_personal_access);
  // "none" is refused as text even though PersonalAccess::none is what a missing declaration
  // yields.
  for (const char* text : {"", "Read", "read ", "read\n\n", "none", "readwrite", "write\r\n"}) {
    EXPECT_EQ(declared(text), tl::unexpected(invalid)) << '"' << text << '"';
  }
  // Oversized: refused without being read.
  EXPECT_EQ(declared(std::string(4096, 'r')), tl::unexpected(invalid));
}

TEST(PersonalAccessDeclarationTest, BrokenFramingIsReportedAsSuch) {
  // The declaration's resource is listed but the file ends inside it.
  const auto bytes = frame(R"({"name":"A","wasm_len":0,"resources":{"personal-access":5}})", "rea");
  // The header declares 5 bytes but only "rea" follows, so the failure is truncated_resource, not
  // invalid_personal_access.
  MemoryFile file(bytes);
  EXPECT_EQ(PersonalAccessDeclaration::read(file),
            tl::unexpected(PackageError(PackageErrorKind::truncated_resource)));
}

TEST(PackageReadResourceTest, FindsResourcesByNameWithinTheirBound) {
  auto bytes = BundleWriter("App")
                   .payload({9})
                   .resource("b", bytes_of("bb"))
                   .resource("a", bytes_of("aaa"))
                   .bytes();
  ASSERT_TRUE(bytes.has_value());
  MemoryFile file(*bytes);
  // The third argument is the largest size accepted: "a" is 3 bytes, so a bound of 3 returns it,
  // while a bound of 2 gives resource_too_large.
  EXPECT_EQ(Package::read_resource(file, "a", 3).value(), bytes_of("aaa"));
  EXPECT_EQ(Package::read_resource(file, "b", 2).value(), bytes_of("bb"));
  // An unlisted name gives an empty optional, not an error.
  EXPECT_EQ(Package::read_resource(file, "c", 2).value(), std::nullopt);
  EXPECT_EQ(Package::read_resource(file, "a", 2),
            tl::unexpected(PackageError(PackageErrorKind::resource_too_large)));
}

}  // namespace
}  // namespace tovanel::package
