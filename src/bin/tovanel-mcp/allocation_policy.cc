// The allocation policy of tovanel-mcp: the global operator new and delete,
// every form, for this executable only.
//
// Why: the server reserves a 4 MiB line buffer for its whole life and builds
// replies that can be megabytes long. Left to the C heap, such blocks are
// carved from (or grow) the heap's arenas and the freed space tends to stay
// with the process. Blocks of 65,536 bytes or more (alignment up to 4,096)
// are therefore private anonymous mappings of their own, returned to the
// system the moment they are freed; smaller blocks come from the C heap as
// usual. The server's resident memory stays at what it currently uses.
//
// Every block starts with a 16-byte header just before the pointer handed
// out: the start of the underlying block and, for a mapping, its length.
// The unsized forms of delete get nothing but the pointer, so the header is
// what tells a mapping from a heap block; it also keeps sized and unsized
// deletes interchangeable, as the language allows.
//
// Under AddressSanitizer the replacement is left out: the sanitizer's own
// operator new is what finds overflows and use-after-free in C++ objects,
// and memory mapped here would be invisible to it (never poisoned, never
// scanned for leaks).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANEL_MCP_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVANEL_MCP_UNDER_ASAN 1
#endif

#ifndef TOVANEL_MCP_UNDER_ASAN

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kMapThreshold = 65'536;
constexpr std::size_t kMaxMapAlignment = 4'096;
constexpr std::size_t kHeapAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

struct Header {
  void* base;
  std::size_t mapped;  // length of the mapping; 0 for a heap block
};
static_assert(sizeof(Header) == 16 && kHeapAlignment >= alignof(Header));

// nullptr when the system has no memory for it (or the size overflows).
void* allocate(std::size_t size, std::size_t alignment) noexcept {
  if (alignment < kHeapAlignment) alignment = kHeapAlignment;
  // The header sits in the `offset` bytes before the pointer; an offset of
  // a whole alignment keeps the pointer aligned when the base is.
  const std::size_t offset = alignment > sizeof(Header) ? alignment : sizeof(Header);
  if (size > SIZE_MAX - offset - alignment) return nullptr;
  const std::size_t total = offset + size;

  void* base = nullptr;
  std::size_t mapped = 0;
  if (size >= kMapThreshold && alignment <= kMaxMapAlignment) {
    // Mappings start on a page boundary, which satisfies any alignment up
    // to a page.
    base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    mapped = total;
  } else if (alignment == kHeapAlignment) {
    base = std::malloc(total);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment.
    base = std::aligned_alloc(alignment, (total + alignment - 1) & ~(alignment - 1));
  }
  if (base == nullptr) return nullptr;
  auto* user = static_cast<unsigned char*>(base) + offset;
  ::new (user - sizeof(Header)) Header{base, mapped};
  return user;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  const auto* header =
      reinterpret_cast<const Header*>(static_cast<unsigned char*>(pointer) - sizeof(Header));
  if (header->mapped != 0) {
    ::munmap(header->base, header->mapped);
  } else {
    std::free(header->base);
  }
}

// The standard's loop: on failure call the new-handler, which may free
// memory and return (try again) or throw; without one, throw bad_alloc.
void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = allocate(size, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate_or_throw(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t to_size(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate_or_throw(size, kHeapAlignment);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, kHeapAlignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kHeapAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kHeapAlignment);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, to_size(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, to_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, to_size(alignment));
}

void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p);
}

#endif  // TOVANEL_MCP_UNDER_ASAN
