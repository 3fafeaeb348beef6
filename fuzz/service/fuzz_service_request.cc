// Fuzzes the service's handling of outside bytes: one connection's stream is
// fed to the frame reader in the pieces the input dictates, and a complete
// frame's payload goes through request decoding and the operation handlers
// of a real service on a private temporary profile.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "service/server/frame_reader.h"
#include "service/server/service.h"

namespace {

// One service for the whole run; its profile is removed at exit.
struct FuzzService {
  FuzzService() {
    std::string pattern = "/tmp/tvs-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    std::filesystem::create_directory(dir / "p");
    auto opened = tovanel::service::Service::open(dir / "p", dir / "n");
    if (!opened) std::abort();
    svc = std::move(*opened);
  }
  ~FuzzService() {
    svc.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  std::unique_ptr<tovanel::service::Service> svc;
};

tovanel::service::Service& service() {
  static FuzzService fuzz;
  return *fuzz.svc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the stream is cut into reads (1..256 bytes).
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  std::span<const char> stream(reinterpret_cast<const char*>(data + 1), size - 1);
  tovanel::service::FrameReader reader;
  while (!stream.empty() && reader.state() == tovanel::service::FrameReader::State::NeedMore) {
    const std::size_t n = std::min(chunk, stream.size());
    const std::size_t used = reader.feed(stream.first(n));
    if (used > n) std::abort();
    stream = stream.subspan(n);
  }
  if (reader.state() != tovanel::service::FrameReader::State::Complete) return 0;
  auto handled = service().dispatcher().handle_payload(reader.payload());
  static_cast<void>(handled);
  return 0;
}
