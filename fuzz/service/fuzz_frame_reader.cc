// Fuzzes the request frame reader on its own: the input is one connection's
// stream, cut into reads of a size its first byte picks, and the reader's
// account of it is checked against the frame the stream actually holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "node/ipc/frame.h"
#include "service/server/frame_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovanel::service::FrameReader;
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  FrameReader reader;
  std::size_t taken = 0;
  std::size_t offered = 0;
  while (offered < stream.size() && reader.state() == FrameReader::State::NeedMore) {
    const std::size_t n = std::min(chunk, stream.size() - offered);
    const std::size_t used = reader.feed(std::span<const char>(stream.data() + offered, n));
    check(used <= n);
    // Bytes are left over only once the frame is decided.
    check(used == n || reader.state() != FrameReader::State::NeedMore);
    taken += used;
    offered += n;
  }
  check(reader.started() == (taken > 0));
  check(reader.held() <= tovanel::node::ipc::kMaxFrame);

  if (stream.size() < 4) {
    check(reader.state() == FrameReader::State::NeedMore);
    check(reader.held() == 0);
    return 0;
  }
  std::size_t length = 0;
  for (int i = 3; i >= 0; --i) {
    length = (length << 8) | static_cast<unsigned char>(stream[static_cast<std::size_t>(i)]);
  }
  switch (reader.state()) {
    case FrameReader::State::TooLarge:
      check(length > tovanel::node::ipc::kMaxFrame);
      check(taken == 4 && reader.held() == 0);
      break;
    case FrameReader::State::Complete:
      check(length <= tovanel::node::ipc::kMaxFrame);
      check(taken == 4 + length);
      check(reader.payload() == stream.substr(4, length));
      break;
    case FrameReader::State::NeedMore:
      check(length <= tovanel::node::ipc::kMaxFrame && stream.size() < 4 + length);
      check(taken == stream.size() && reader.held() == stream.size() - 4);
      break;
  }
  // A decided reader takes nothing more, and giving the payload away leaves
  // it holding nothing.
  if (reader.state() != FrameReader::State::NeedMore) {
    check(reader.feed(std::span<const char>(stream.data(), stream.size())) == 0);
  }
  static_cast<void>(reader.take_payload());
  check(reader.held() == 0);
  return 0;
}
