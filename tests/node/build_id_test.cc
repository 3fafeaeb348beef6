/*
 * Tests reading the GNU build-id note from ELF images. Helpers assemble images in memory: put
 * stores a host-order value at an offset, note lays out one note record with padding, and elf
 * writes a 64-bit header, then the program headers, then each segment's bytes. build_id_from_image
 * is checked for finding the id among other notes and segments, and for each way an image is
 * refused. The last test reads real ids through read_build_id from two fake service builds and the
 * running test binary.
 */
#include "node/build_id.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "node/ipc/unique_fd.h"

namespace tovanel::node {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  // The buffer grows on demand, zero-filled, so a field can be written past the current end.
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// Layout: name size, descriptor size and type (4 bytes each), then the name and its NUL, then the
// descriptor, each padded to align. Example: "GNU" with the 20-byte kId at align 4 is 12 + 4 + 20
// = 36 bytes.
Bytes note(const std::string& name, std::uint32_t type, const Bytes& desc, std::size_t align = 4) {
  Bytes out;
  put<std::uint32_t>(out, 0, static_cast<std::uint32_t>(name.size() + 1));
  put<std::uint32_t>(out, 4, static_cast<std::uint32_t>(desc.size()));
  put<std::uint32_t>(out, 8, type);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  while (out.size() % align != 0) out.push_back(0);
  out.insert(out.end(), desc.begin(), desc.end());
  while (out.size() % align != 0) out.push_back(0);
  return out;
}

// Concatenates notes so several can share one segment.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Segment {
  std::uint32_t type = 4;  // PT_NOTE
  std::uint64_t align = 4;
  Bytes data;
};

// The header's machine field is chosen by the architecture the test is compiled for, so the image
// counts as native where the test runs.
std::uint16_t native_machine() {
#if defined(__x86_64__)
  return 62;
#elif defined(__aarch64__)
  return 183;
#else
  return 243;
#endif
}

// A 64-bit little-endian ELF image with program headers right after the
// header and each segment's bytes after them.
Bytes elf(const std::vector<Segment>& segments) {
  // The header starts zeroed; the identification bytes are the magic, then class 2 (64-bit), data
  // 1 (little-endian) and version 1.
  Bytes b(64, 0);
  const char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(b.data(), ident, sizeof(ident));
  put<std::uint16_t>(b, 16, 3);  // ET_DYN
  put<std::uint16_t>(b, 18, native_machine());
  // These are the program header table offset (64, right after the header), header size 64, entry
  // size 56 and entry count.
  put<std::uint64_t>(b, 32, 64);
  put<std::uint16_t>(b, 52, 64);
  put<std::uint16_t>(b, 54, 56);
  put<std::uint16_t>(b, 56, static_cast<std::uint16_t>(segments.size()));
  // Segment bytes begin after the table; with two segments that is 64 + 2*56 = 176.
  std::size_t data_at = 64 + 56 * segments.size();
  b.resize(data_at);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::size_t ph = 64 + 56 * i;
    put<std::uint32_t>(b, ph, segments[i].type);
    // The offset is the current size, which is exactly where this segment's bytes are appended
    // below; fields at 32 and 48 are file size and alignment.
    put<std::uint64_t>(b, ph + 8, b.size());
    put<std::uint64_t>(b, ph + 32, segments[i].data.size());
    put<std::uint64_t>(b, ph + 48, segments[i].align);
    b.insert(b.end(), segments[i].data.begin(), segments[i].data.end());
  }
  return b;
}

const Bytes kId{0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(BuildId, ReadsTheGnuBuildIdNote) {
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"only note", elf({{4, 4, note("GNU", 3, kId)}})},
      {"after other notes and segments",
       elf({{1, 4096, Bytes(16, 0)},
            {4, 4,
             note("GNU", 1, Bytes(16, 0)) + note("Go", 3, Bytes(8, 1)) + note("GNU", 3, kId)}})},
      {"in an 8-aligned note segment",
       elf({{4, 8, note("GNU", 5, Bytes(12, 0), 8) + note("GNU", 3, kId, 8)}})},
      {"trailing bytes shorter than a note", elf({{4, 4, note("GNU", 3, kId) + Bytes(7, 0)}})},
  };
  // A type-3 note named "GNU" must be found past notes of another type or vendor, in an 8-aligned
  // segment, and with trailing bytes too short to be a note.
  for (const Case& c : cases) {
    auto id = build_id_from_image(c.image);
    ASSERT_TRUE(id.has_value()) << c.name << ": " << id.error().message();
    EXPECT_EQ(Bytes(id->bytes().begin(), id->bytes().end()), kId) << c.name;
  }
}

TEST(BuildId, RefusesWhatIsNotANativeExecutableWithAnId) {
  // Returns a copy of the image with one byte replaced.
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  const Bytes good = elf({{4, 4, note("GNU", 3, kId)}});
  Bytes past_end = good;
  // The note segment's offset is moved so its bytes end past the end of the file.
  put<std::uint64_t>(past_end, 64 + 8, good.size() - 8);  // note segment runs past the file
  Bytes table_past_end = good;
  put<std::uint64_t>(table_past_end, 32, good.size());
  Bytes many_headers = good;
  put<std::uint16_t>(many_headers, 56, 0xFFFF);
  Bytes wrong_entry_size = good;
  // An entry size of 64 instead of 56.
  put<std::uint16_t>(wrong_entry_size, 54, 64);
  Bytes desc_overrun = note("GNU", 3, kId);
  // The descriptor size claims 200 bytes, more than the note segment holds.
  put<std::uint32_t>(desc_overrun, 4, 200);

  struct Case {
    const char* name;
    Bytes image;
    const char* error;
  } cases[] = {
      {"shorter than the identification", Bytes{0x7F, 'E', 'L', 'F'},
       "failed to fill whole buffer"},
      {"a script", with(good, 0, '#'), kNotNativeExecutable},
      {"32-bit", with(good, 4, 1), kNotNativeExecutable},
      {"big-endian", with(good, 5, 2), kNotNativeExecutable},
      {"another machine", with(with(good, 18, 0x28), 19, 0), kNotNativeExecutable},
      {"header cut short", Bytes(good.begin(), good.begin() + 40), "failed to fill whole buffer"},
      {"program headers of the wrong size", wrong_entry_size, kInvalidExecutableHeader},
      {"program header table past the end", table_past_end, kInvalidExecutableHeader},
      {"more program headers than allowed", many_headers, kInvalidExecutableHeader},
      {"note segment past the end", past_end, kInvalidExecutableHeader},
      {"note larger than its segment", elf({{4, 4, desc_overrun}}), kInvalidExecutableHeader},
      {"no program headers", elf({}), kNoBuildIdentity},
      {"no note segment", elf({{1, 4096, note("GNU", 3, kId)}}), kNoBuildIdentity},
      {"empty build id", elf({{4, 4, note("GNU", 3, {})}}), kNoBuildIdentity},
      {"build id over 64 bytes", elf({{4, 4, note("GNU", 3, Bytes(65, 7))}}), kNoBuildIdentity},
      {"another vendor's note", elf({{4, 4, note("GNX", 3, kId)}}), kNoBuildIdentity},
  };
  // Refusals map to four messages. Too few bytes gives the read error. A wrong magic, class, byte
  // order or machine gives kNotNativeExecutable. Inconsistent table or note bounds give
  // kInvalidExecutableHeader. A sound image without a usable GNU build-id note gives
  // kNoBuildIdentity, including a note in a non-note segment and ids of 0 or 65 bytes.
  for (const Case& c : cases) {
    auto id = build_id_from_image(c.image);
    ASSERT_FALSE(id.has_value()) << c.name;
    EXPECT_EQ(id.error().message(), c.error) << c.name;
  }
}

// The two fake service builds differ only in FAKE_SERVICE_BUILD, yet their ids must differ;
// /proc/self/exe is the test binary itself.
TEST(BuildId, TellsBuildsOfTheFakeServiceApart) {
  auto read = [](const char* path) {
    // UniqueFd closes the descriptor when the lambda returns.
    ipc::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    return read_build_id(fd.get());
  };
  auto a = read(TOVANEL_FAKE_SERVICE_A);
  auto b = read(TOVANEL_FAKE_SERVICE_B);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(a->bytes().size(), 20u);  // --build-id=sha1
  EXPECT_FALSE(*a == *b);
  EXPECT_EQ(read("/proc/self/exe")->bytes().size(), 20u);
}

}  // namespace
}  // namespace tovanel::node
