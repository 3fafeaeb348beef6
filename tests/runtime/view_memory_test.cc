// Decoding must use memory linear in the size of the view. This program
// replaces the global allocator with one that counts the bytes requested,
// and checks the total for shapes that would expose copies of child lists
// or menus as containers close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "runtime/view_decoder.h"
#include "view_test_support.h"

namespace {
std::size_t g_requested = 0;
}  // namespace

void* operator new(std::size_t size) {
  g_requested += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tovanel::runtime {
namespace {

using testing::Payload;
using testing::RecordType;

std::size_t bytes_requested_decoding(const std::vector<std::uint8_t>& view) {
  const std::size_t before = g_requested;
  const auto decoded = decode_view(view);
  EXPECT_TRUE(decoded.has_value()) << to_string(decoded.error());
  return g_requested - before;
}

// 32 nested containers, the records spread over every level, so closing each
// level moves everything below it.
std::vector<std::uint8_t> deep_and_full() {
  ViewWriter w;
  for (int level = 0; level < 32; ++level) {
    w.record(RecordType::open_row);
    for (int i = 0; i < 60; ++i) w.record(RecordType::text, 0, Payload().u8(0).text("0123456789"));
  }
  for (int level = 0; level < 32; ++level) w.record(RecordType::close_row);
  return w.bytes();
}

std::vector<std::uint8_t> flat() {
  ViewWriter w;
  w.record(RecordType::open_column);
  for (int i = 0; i < 2046; ++i) w.record(RecordType::text, 0, Payload().u8(0).text("0123456789"));
  w.record(RecordType::close_column);
  return w.bytes();
}

// A menu bar whose eight menu levels hold nearly the whole step budget.
std::vector<std::uint8_t> deep_menus() {
  Payload menus;
  menus.u32(1);
  for (int level = 0; level < 7; ++level)
    menus.u8(3).u8(0).sized("submenu").u32(level == 6 ? 2000 : 1);
  for (int i = 0; i < 2000; ++i) menus.u8(1).u32(1000 + i).u8(0).sized("item label");
  ViewWriter w;
  w.record(RecordType::open_menu_bar, 0, menus).record(RecordType::text, 0, Payload().u8(0));
  w.record(RecordType::close_menu_bar);
  return w.bytes();
}

TEST(ViewDecodingMemory, StaysWithinASmallMultipleOfTheInput) {
  // Each short record becomes one node of about a hundred bytes; doubling
  // vectors at most double that. Quadratic copying would exceed the bound
  // by an order of magnitude for the deep shape.
  constexpr std::size_t kBytesPerInputByte = 40;
  for (const auto& view : {flat(), deep_and_full(), deep_menus()}) {
    const std::size_t requested = bytes_requested_decoding(view);
    EXPECT_LE(requested, kBytesPerInputByte * view.size()) << "input " << view.size() << " bytes";
  }
}

}  // namespace
}  // namespace tovanel::runtime
