/*
 * Checks BundleWriter from the outside: the exact bytes it lays out, the error text for each input
 * it refuses, and that files it writes are read back by Package through FdFile. Expected bytes are
 * built with frame(), so each layout claim is a literal header string plus a body string. The
 * refusal table builds every writer up front and reads the error only from the result of bytes().
 */
#include "package/bundle_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "bundle_test_support.h"
#include "package/fd_file.h"
#include "package/package.h"

namespace tovanel::package {
namespace {

using testing::bytes_of;
using testing::frame;

TEST(BundleWriter, WritesTheExactLayout) {
  // Resources are added z first, then i.
  auto bytes = BundleWriter("App", "i")
                   .payload(bytes_of("WASM"))
                   .resource("z", bytes_of("Z"))
                   .resource("i", bytes_of("II"))
                   .bytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  // Header keys come out as name, icon, wasm_len, resources, with resources sorted by name, and
  // the body follows that order: "WASM" (4), then i's "II" (2), then z's "Z" (1), giving "WASMIIZ"
  // although z was added first.
  EXPECT_EQ(*bytes, frame(R"({"name":"App","icon":"i","wasm_len":4,"resources":{"i":2,"z":1}})",
                          "WASMIIZ"));
}

TEST(BundleWriter, RefusesWhatTheReadersWouldRefuse) {
  struct Case {
    const char* what;
    BundleWriter writer;
    std::string error;
  };
  const Case cases[] = {
      {"empty name", BundleWriter(""), "invalid app display metadata"},
      {"257-byte name", BundleWriter(std::string(257, 'n')), "invalid app display metadata"},
      {"name not UTF-8", BundleWriter("N\xff"), "text is not valid UTF-8"},
      {"icon name not UTF-8", BundleWriter("N", "\xc3").resource("\xc3", {}),
       "text is not valid UTF-8"},
      {"bad resource name", BundleWriter("N").resource("a/../b", {}),
       "invalid resource map at line 1 column 49"},
      {"resource added twice", BundleWriter("N").resource("a", {}).resource("a", {1}),
       "invalid resource map at line 1 column 50"},
      {"icon not among the resources", BundleWriter("N", "icon").resource("a", {}),
       "bundle icon resource is missing"},
      {"icon over 64 KiB", BundleWriter("N", "i").resource("i", std::vector<std::uint8_t>(65537)),
       "display icon exceeds 64 KiB"},
      // Only the icon's name is unbounded by the other rules.
      {"header over 4 MiB", BundleWriter("N", std::string(4 << 20, 'i')),
       "app header exceeds size limit"},
  };
  // On refusal got holds no value, so error() is read only after the ASSERT has passed.
  for (const auto& c : cases) {
    auto got = c.writer.bytes();
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().message(), c.error) << c.what;
  }
}

TEST(BundleWriter, WritesFilesTheReadersAccept) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("app.tnapp");
  const auto writer = BundleWriter("Files", "icon.png")
                          .payload(std::vector<std::uint8_t>(5000, 7))
                          .resource("icon.png", bytes_of("PNG"));
  // This first file holds a 5000-byte payload; the rewrite below has none and is far shorter.
  ASSERT_TRUE(writer.write_file(path).has_value());
  // Rewriting truncates rather than leaving a longer old tail behind.
  ASSERT_TRUE(
      BundleWriter("Files", "icon.png").resource("icon.png", bytes_of("PNG")).write_file(path));

  // A surviving old tail would leave bytes past the declared resources, which read_display_icon
  // refuses, as the trailing-byte case in the package tests shows; so a successful icon read here
  // shows the rewrite truncated.
  auto file = FdFile::open(path);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Package::read_display_name(*file).value_or("?"), "Files");
  auto icon = Package::read_display_icon(*file);
  ASSERT_TRUE(icon.has_value()) << icon.error().message();
  EXPECT_EQ(**icon, bytes_of("PNG"));

  // Writing under a directory that does not exist fails as an io error whose message is the
  // system's text.
  auto missing_dir = BundleWriter("N").write_file(dir.file("no/such/dir.tnapp"));
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error().kind(), PackageErrorKind::io);
  EXPECT_EQ(missing_dir.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace tovanel::package
