// The writer side of the recorder: formats batches into one fixed buffer and
// writes it to the trace file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "trace/src/channel.h"

namespace tovanel::trace {

inline constexpr std::size_t kOutputCapacity = 65536;
// Observations formatted into the buffer before it is written regardless.
inline constexpr std::size_t kObservationsPerWrite = 256;

// The writer's formatting buffer: exactly 65,536 bytes, allocated once.
class OutputBuffer {
 public:
  OutputBuffer() : data_(std::make_unique<char[]>(kOutputCapacity)) {}

  // Appends `text` when the content stays within the capacity; otherwise
  // appends nothing and returns false.
  [[nodiscard]] bool append(std::string_view text);
  void clear() { size_ = 0; }
  [[nodiscard]] std::string_view content() const { return {data_.get(), size_}; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// The process-wide counters the writer settles: observations it wrote leave
// `pending`; observations it had to discard leave `pending` and join `dropped`.
struct WriterCounters {
  std::atomic<std::uint64_t>& pending;
  std::atomic<std::uint64_t>& dropped;
};

// Writes the header line, then every batch received from `channel` until the
// channel is closed and empty. On failure the channel is closed, everything
// not yet written is counted as dropped, and the error's message is returned:
// "header write failed", "trace observation exceeds formatting limit", or the
// operating system's message for a failed write. The caller owns `fd`.
[[nodiscard]] tl::expected<void, std::string> run_writer(int fd, std::uint64_t pid,
                                                         BatchChannel& channel,
                                                         WriterCounters counters);

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes.
[[nodiscard]] tl::expected<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace tovanel::trace
