// Both bundle readers on arbitrary bytes through a memory file. Besides not
// crashing, the readers must agree: whatever the icon reader accepts, the name
// reader accepts too (it checks a subset of the same rules), and an icon is
// within its size bound and lies inside the input. The personal-access
// declaration is read through the same framing checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "package/bundle_format.h"
#include "package/memory_file.h"
#include "package/package.h"
#include "package/personal_access_declaration.h"

using namespace tovanel::package;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  MemoryFile for_name(bytes);
  const auto name = Package::read_display_name(for_name);

  // The declaration reader checks the same framing as the icon reader.
  MemoryFile for_access(bytes);
  const auto access = PersonalAccessDeclaration::read(for_access);

  MemoryFile for_icon(bytes);
  const auto icon = Package::read_display_icon(for_icon);
  if (access && !name) std::abort();
  if (!icon) return 0;
  if (!name) std::abort();
  if (name->empty() || name->size() > format::kMaxDisplayNameSize) std::abort();
  if (*icon && ((*icon)->size() > format::kMaxIconSize || (*icon)->size() > size)) std::abort();
  return 0;
}
