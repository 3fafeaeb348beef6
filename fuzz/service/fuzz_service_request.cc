// Fuzzes the service's handling of outside bytes: the input's payload is
// framed here (so that a shortened input still makes a whole frame), fed to
// the frame reader in the pieces the input dictates, and goes through
// request decoding and the operation handlers of a real service on a
// private temporary profile. The frame reader alone has fuzz_frame_reader.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "service/server/frame_reader.h"
#include "service/server/service.h"

namespace {

// Inputs handled by one profile before it is replaced by a fresh one: creates
// keep succeeding instead of all failing at the profile's limits (256
// volumes, 256 sessions), and a crash depends on at most this many earlier
// inputs (running the crashing input alone starts on a fresh profile).
constexpr int kInputsPerProfile = 200;

// A service on a private profile and network; both are removed with it.
class FuzzService {
 public:
  FuzzService() {
    std::string pattern = "/tmp/tvs-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "p");
    auto opened = tovanel::service::Service::open(dir_ / "p", dir_ / "n");
    if (!opened) std::abort();
    svc_ = std::move(*opened);
  }
  ~FuzzService() {
    svc_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FuzzService(const FuzzService&) = delete;
  FuzzService& operator=(const FuzzService&) = delete;

  tovanel::service::Service& service() { return *svc_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<tovanel::service::Service> svc_;
};

tovanel::service::Service& service() {
  static std::optional<FuzzService> fuzz;
  static int handled = 0;
  if (!fuzz || handled == kInputsPerProfile) {
    fuzz.reset();
    fuzz.emplace();
    handled = 0;
  }
  ++handled;
  return fuzz->service();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the stream is cut into reads (1..256 bytes);
  // the rest is the request's payload.
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::size_t length = size - 1;
  std::string stream;
  stream.reserve(4 + length);
  for (int i = 0; i < 4; ++i) stream += static_cast<char>((length >> (8 * i)) & 0xFF);
  stream.append(reinterpret_cast<const char*>(data + 1), length);

  tovanel::service::FrameReader reader;
  std::span<const char> rest(stream);
  while (!rest.empty() && reader.state() == tovanel::service::FrameReader::State::NeedMore) {
    const std::size_t n = std::min(chunk, rest.size());
    if (reader.feed(rest.first(n)) > n) std::abort();
    rest = rest.subspan(n);
  }
  if (reader.state() != tovanel::service::FrameReader::State::Complete) return 0;
  auto handled = service().dispatcher().handle_payload(reader.payload());
  static_cast<void>(handled);
  return 0;
}
