// The allocation policy, linked into this test in place of the C++ default.
// Heap statistics tell which regime served a block: a mapped block leaves
// the C heap's totals unchanged.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#endif

std::size_t heap_in_use() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Case {
  std::size_t size;
  std::size_t alignment;  // 0: the plain forms
  bool mapped;
};

// Sizes on both sides of the 65,536-byte line and alignments on both sides
// of 4,096. Blocks below glibc's own mapping threshold (128 KiB) would be
// carved from the heap if the policy did not map them. Heap cases stay
// above glibc's per-thread cache sizes, whose freed blocks would still
// count as in use.
constexpr Case kCases[] = {
    {2'000, 0, false},  {65'535, 0, false},    {65'536, 0, true},
    {100'000, 0, true}, {2'000, 64, false},    {65'535, 4'096, false},
    {65'536, 32, true}, {65'536, 4'096, true}, {70'000, 8'192, false},
};

void* allocate(const Case& c) {
  return c.alignment == 0 ? ::operator new(c.size)
                          : ::operator new(c.size, std::align_val_t(c.alignment));
}

TEST(AllocationPolicy, MapsLargeBlocksAndKeepsSmallOnesOnTheHeap) {
#ifdef UNDER_ASAN
  GTEST_SKIP() << "the policy is left out under AddressSanitizer";
#endif
  for (const Case& c : kCases) {
    // Nothing between the three readings may touch the heap.
    const std::size_t before = heap_in_use();
    void* p = allocate(c);
    const std::size_t during = heap_in_use();
    std::memset(p, 0xA5, c.size);  // the whole block is usable
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    // Sized and unsized forms are interchangeable (clang 14 declares the
    // sized ones only with -fsized-deallocation).
    if (c.alignment == 0) {
#ifdef __cpp_sized_deallocation
      ::operator delete(p, c.size);
#else
      ::operator delete(p);
#endif
    } else {
      ::operator delete(p, std::align_val_t(c.alignment));
    }
    const std::size_t after = heap_in_use();

    const std::size_t alignment = c.alignment == 0 ? __STDCPP_DEFAULT_NEW_ALIGNMENT__ : c.alignment;
    EXPECT_EQ(address % alignment, 0u) << c.size;
    EXPECT_EQ(during == before, c.mapped) << c.size << " aligned " << c.alignment;
    // A mapping is gone once freed (the heap may keep freed blocks cached).
    if (c.mapped) {
      EXPECT_EQ(after, before) << c.size;
    }
  }
}

TEST(AllocationPolicy, ServesEveryFormOfNewAndDelete) {
  auto* one = new int(7);
  auto* many = new int[100'000]();
  auto* quiet = new (std::nothrow) char[70'000];
  struct alignas(256) Wide {
    char bytes[256];
  };
  auto* wide = new Wide[300];
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(*one, 7);
  EXPECT_EQ(many[99'999], 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 256, 0u);
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t size = 1; size < (1u << 22); size *= 3) blocks.emplace_back(new char[size]);
  delete one;
  delete[] many;
  delete[] quiet;
  delete[] wide;
}

TEST(AllocationPolicy, RefusesImpossibleSizes) {
#ifdef UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator stops the program instead";
#endif
  // Read at run time, so that the compiler does not refuse the call itself.
  volatile std::size_t huge = SIZE_MAX - 8;
  EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_THROW((void)::operator new(huge, std::align_val_t(4096)), std::bad_alloc);
}

}  // namespace
