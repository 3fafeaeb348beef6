/*
 * Checks Package's display readers against bundles made by BundleWriter and against hand-built
 * frames the writer refuses to emit. Each reader result is flattened into one string, "name:...",
 * "icon:..." or the error message, so a table row can give the expected name and icon outcomes
 * side by side. The cases pin the framing: an 8-byte magic, a 4-byte little-endian header length,
 * a JSON header of four known keys, the payload, then resources in byte order of their names. They
 * also show read_display_name needs only the preamble and header, while read_display_icon checks
 * the whole layout against the file.
 */
#include "package/package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle_test_support.h"
#include "package/bundle_writer.h"
#include "package/fd_file.h"
#include "package/memory_file.h"

namespace tovanel::package {
namespace {

using testing::bytes_of;
using testing::frame;
using Icon = std::optional<std::vector<std::uint8_t>>;

// 128 × 1024 × 1024 bytes, the largest whole bundle the icon reader accepts.
constexpr std::uint64_t k128MiB = 134217728;

// A fresh MemoryFile per call, so no case sees the position another left behind.
std::string read_name(const std::vector<std::uint8_t>& bundle) {
  MemoryFile file(bundle);
  auto got = Package::read_display_name(file);
  return got ? "name:" + *got : got.error().message();
}

// read_display_icon nests an optional in an expected, giving three outcomes: an error, no icon
// declared, or the icon's bytes.
std::string read_icon(const std::vector<std::uint8_t>& bundle) {
  MemoryFile file(bundle);
  auto got = Package::read_display_icon(file);
  if (!got) return got.error().message();
  if (!*got) return "no icon";
  return "icon:" + std::string((*got)->begin(), (*got)->end());
}

// EXPECT, not ASSERT, since gtest's ASSERT cannot be used in a function returning a value; a
// failed write yields an empty vector, which then fails the later checks.
std::vector<std::uint8_t> written(const BundleWriter& writer) {
  auto bytes = writer.bytes();
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  return bytes.value_or(std::vector<std::uint8_t>());
}

TEST(Package, ReadsNameAndIconOfAWrittenBundle) {
  // Sorted, "a" precedes the icon, so the icon starts at body offset 1000 + 5, past the payload
  // and "first".
  const auto bundle = written(BundleWriter("Chess Club", "art/icon.svg")
                                  .payload(std::vector<std::uint8_t>(1000, 0xEE))
                                  .resource("zz", bytes_of("last"))
                                  .resource("art/icon.svg", bytes_of("<svg/>"))
                                  .resource("a", bytes_of("first")));
  EXPECT_EQ(read_name(bundle), "name:Chess Club");
  EXPECT_EQ(read_icon(bundle), "icon:<svg/>");

  // The icon reader rewinds by itself.
  MemoryFile file(bundle);
  // Position 7 lies inside the magic.
  ASSERT_TRUE(file.seek(7).has_value());
  auto icon = Package::read_display_icon(file);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(*icon, Icon(bytes_of("<svg/>")));

  // A bundle with resources but no icon key, and one with nothing at all, both read as no icon
  // rather than an error.
  EXPECT_EQ(read_icon(written(BundleWriter("No Icon").resource("a", bytes_of("x")))), "no icon");
  EXPECT_EQ(read_icon(written(BundleWriter("Empty"))), "no icon");
}

// The last check frames z and é with wasm_len 0: z's "zz" takes body bytes 0–1 and é gets byte 2,
// "E".
TEST(Package, LocatesResourcesByNameOrderNotListingOrder) {
  // b is listed first but a sorts first, so the body is a's 3 bytes then b's 2.
  const std::string header = R"({"name":"N","icon":"ICON","wasm_len":2,"resources":{"b":2,"a":3}})";
  // Substitutes the icon name into the ICON placeholder; the first two body bytes are the payload.
  const auto with_icon = [&](const char* icon) {
    std::string h = header;
    h.replace(h.find("ICON"), 4, icon);
    return frame(h, "PPaaabb");
  };
  EXPECT_EQ(read_icon(with_icon("a")), "icon:aaa");
  EXPECT_EQ(read_icon(with_icon("b")), "icon:bb");
  // Byte order, not locale or signed-char order: 'é' (0xC3 ...) after 'z'.
  EXPECT_EQ(
      read_icon(frame(R"({"name":"N","icon":"é","wasm_len":0,"resources":{"é":1,"z":2}})", "zzE")),
      "icon:E");
}

// One table row: a bundle and the exact strings read_name and read_icon must return for it.
struct FramingCase {
  const char* what;
  std::vector<std::uint8_t> bundle;
  std::string name;  // what read_name gives
  std::string icon;  // what read_icon gives
};

// Returns a changed copy; at() throws rather than writing past the end.
std::vector<std::uint8_t> with_byte(std::vector<std::uint8_t> bytes, std::size_t at,
                                    std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

std::vector<std::uint8_t> resized(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(Package, RefusesBrokenFraming) {
  // Magic in bytes 0–7 (byte 7 zero), header length in 8–11, header from byte 12, then the 9-byte
  // body: payload "PPPP", i's "ii", j's "jjj".
  const auto good =
      frame(R"({"name":"N","icon":"i","wasm_len":4,"resources":{"i":2,"j":3}})", "PPPPiijjj");
  const std::string n256(256, 'n');
  const std::string big_icon = R"({"name":"N","icon":"i","wasm_len":0,"resources":{"i":65537}})";
  // The header is under 256 bytes, so setting byte 10 to 0x40 and byte 8 to 1 gives the length
  // 0x400001, one past 4 MiB; 11 bytes end inside the 12-byte preamble. Past the header, the name
  // reader still succeeds while the icon reader refuses a trailing byte as a payload size error
  // and reports both a cut in the last resource and a cut into the payload as a truncated
  // resource. A wasm_len over 128 MiB fails even the name.
  const FramingCase cases[] = {
      {"valid", good, "name:N", "icon:ii"},
      {"wrong magic", with_byte(good, 0, 't'), "invalid app bundle", "invalid app bundle"},
      {"magic without its zero byte", with_byte(good, 7, ' '), "invalid app bundle",
       "invalid app bundle"},
      {"header length over 4 MiB", with_byte(with_byte(good, 10, 0x40), 8, 1),
       "app header exceeds size limit", "app header exceeds size limit"},
      {"shorter than the preamble", resized(good, 11), "unexpected end of file",
       "unexpected end of file"},
      {"header cut short", resized(good, 20), "unexpected end of file", "unexpected end of file"},
      {"one byte after the resources",
       [&] {
         // Copies good and appends one byte past the declared end.
         auto b = good;
         b.push_back('x');
         return b;
       }(),
       "name:N", "invalid app payload size"},
      {"last resource one byte short", resized(good, good.size() - 1), "name:N",
       "truncated app resource"},
      {"payload cut short, no resources",
       frame(R"({"name":"N","wasm_len":100,"resources":{}})", "PP"), "name:N",
       "invalid app payload size"},
      {"payload cut into the resources", resized(good, good.size() - 6), "name:N",
       "truncated app resource"},
      {"icon names no resource",
       frame(R"({"name":"N","icon":"x","wasm_len":0,"resources":{"i":1}})", "i"), "name:N",
       "bundle icon resource is missing"},
      {"icon over 64 KiB", frame(big_icon, std::string(65537, 'i')), "name:N",
       "display icon exceeds 64 KiB"},
      {"icon of exactly 64 KiB",
       frame(R"({"name":"N","icon":"i","wasm_len":0,"resources":{"i":65536}})",
             std::string(65536, 'i')),
       "name:N", "icon:" + std::string(65536, 'i')},
      {"256-byte name", frame(R"({"name":")" + n256 + R"(","wasm_len":0,"resources":{}})"),
       "name:" + n256, "no icon"},
      {"257-byte name", frame(R"({"name":")" + n256 + R"(n","wasm_len":0,"resources":{}})"),
       "invalid app display metadata", "invalid app display metadata"},
      {"empty name", frame(R"({"name":"","wasm_len":0,"resources":{}})"),
       "invalid app display metadata", "invalid app display metadata"},
      {"wasm_len over 128 MiB", frame(R"({"name":"N","wasm_len":134217729,"resources":{}})"),
       "invalid app display metadata", "invalid app display metadata"},
      {"header not JSON", frame("{]"), "key must be a string at line 1 column 2",
       "key must be a string at line 1 column 2"},
      {"empty header", frame(""), "EOF while parsing a value at line 1 column 0",
       "EOF while parsing a value at line 1 column 0"},
      {"header with a fifth key", frame(R"({"name":"N","wasm_len":0,"resources":{},"x":0})"),
       "unknown field `x`, expected one of `name`, `icon`, `wasm_len`, `resources` at line 1 "
       "column 43",
       "unknown field `x`, expected one of `name`, `icon`, `wasm_len`, `resources` at line 1 "
       "column 43"},
  };
  // Both readers run on every row, so a row fixes both outcomes for the same bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(read_name(c.bundle), c.name) << c.what;
    EXPECT_EQ(read_icon(c.bundle), c.icon) << c.what;
  }
}

// Counts what is read so tests can tell the payload is never touched.
class CountingFile final : public File {
 public:
  // Wraps a MemoryFile over the caller's bytes; seeks pass straight through and only reads are
  // counted.
  explicit CountingFile(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
  std::uint64_t bytes_read = 0;

  tl::expected<std::size_t, PackageError> read(std::span<std::uint8_t> buffer) override {
    auto got = inner_.read(buffer);
    // Only successful reads add, by the number of bytes actually returned.
    if (got) bytes_read += *got;
    return got;
  }
  tl::expected<void, PackageError> seek(std::uint64_t offset) override {
    return inner_.seek(offset);
  }
  tl::expected<std::uint64_t, PackageError> seek_to_end() override { return inner_.seek_to_end(); }

 private:
  MemoryFile inner_;
};

TEST(Package, ReadsOnlyThePreambleHeaderAndIcon) {
  // A 1 MiB payload and a 1 MiB resource "big", which sorts before "icon"; neither reader should
  // read either.
  const auto bundle = written(BundleWriter("N", "icon")
                                  .payload(std::vector<std::uint8_t>(1 << 20, 1))
                                  .resource("big", std::vector<std::uint8_t>(1 << 20, 2))
                                  .resource("icon", bytes_of("ICON")));
  // The header length's low two bytes, little-endian; this header is far under 64 KiB, so bytes
  // 10–11 are zero.
  const std::uint64_t header = bundle[8] | bundle[9] << 8;
  CountingFile for_name(bundle);
  ASSERT_TRUE(Package::read_display_name(for_name).has_value());
  // 12 bytes of magic and length, then the header, and nothing more.
  EXPECT_EQ(for_name.bytes_read, 12 + header);
  CountingFile for_icon(bundle);
  ASSERT_TRUE(Package::read_display_icon(for_icon).has_value());
  // Plus the 4 bytes of "ICON", so the icon is reached by seeking past both megabyte blocks.
  EXPECT_EQ(for_icon.bytes_read, 12 + header + 4);
}

// Sparse files let the 128 MiB bound be tested without writing 128 MiB.
TEST(Package, BundleSizeLimitOnRealFiles) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Writes only the preamble and header, then extends the file to `size` with ftruncate; the
  // unwritten bytes read as zeros and serve as the payload.
  const auto make = [&](const char* name, std::uint64_t size) {
    std::string header = R"({"name":"Big","wasm_len":WASM,"resources":{}})";
    // The payload fills the file up to `size`; at these sizes its length has
    // nine digits in place of the four of "WASM".
    const std::uint64_t wasm = size - 12 - (header.size() - 4 + 9);
    header.replace(header.find("WASM"), 4, std::to_string(wasm));
    const auto bytes = frame(header);
    const std::string path = dir.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  };
  auto at_limit = FdFile::open(make("at-limit.tnapp", k128MiB));
  ASSERT_TRUE(at_limit.has_value());
  // At exactly 128 MiB every layout check passes and the header declares no icon.
  auto icon = Package::read_display_icon(*at_limit);
  ASSERT_TRUE(icon.has_value()) << icon.error().message();
  EXPECT_FALSE(icon->has_value());

  auto over = FdFile::open(make("over.tnapp", k128MiB + 1));
  ASSERT_TRUE(over.has_value());
  // One byte more: wasm_len, 134217667, is still under 128 MiB, so the refusal comes from the
  // file's total size.
  auto refused = Package::read_display_icon(*over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), PackageError(PackageErrorKind::bundle_too_large));
  // The name needs only the header.
  auto reopened = FdFile::open(dir.file("over.tnapp"));
  ASSERT_TRUE(reopened.has_value());
  // A fresh descriptor starts at offset 0, whatever the refused icon read left behind.
  EXPECT_EQ(Package::read_display_name(*reopened).value_or("?"), "Big");
}

}  // namespace
}  // namespace tovanel::package
