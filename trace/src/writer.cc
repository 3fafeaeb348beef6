#include "trace/src/writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tovanel::trace {

bool OutputBuffer::append(std::string_view text) {
  if (text.size() > kOutputCapacity - size_) return false;
  std::memcpy(data_.get() + size_, text.data(), text.size());
  size_ += text.size();
  return true;
}

tl::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  // A single write() may not be asked for more than this on every platform.
  constexpr std::size_t kMaxWrite = 2'147'483'647;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxWrite));
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) return tl::unexpected(std::string("trace write accepted no bytes"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

class WriterLoop {
 public:
  WriterLoop(int fd, std::uint64_t pid, BatchChannel& channel, WriterCounters counters)
      : fd_(fd), pid_(pid), channel_(channel), counters_(counters) {
    // Lines are a few hundred bytes; the scratch line keeps its capacity, so
    // formatting allocates nothing per observation after the first few.
    scratch_.reserve(512);
  }

  tl::expected<void, std::string> run() {
    std::string header;
    format_header(header, pid_);
    if (!write_all(fd_, header)) return fail("header write failed");

    while (std::optional<Batch> batch = channel_.receive()) {
      // Drain whatever else is already waiting before writing, so a burst of
      // small batches becomes few writes.
      while (batch) {
        for (std::size_t i = 0; i < batch->size(); ++i) {
          // On failure, the observation at `i` and those after it were not
          // taken into the buffer.
          if (auto ok = add((*batch)[i]); !ok) {
            discarded_ += batch->size() - i;
            return fail(ok.error());
          }
          if (in_buffer_ >= kObservationsPerWrite) {
            if (auto ok = flush(); !ok) {
              discarded_ += batch->size() - i - 1;
              return fail(ok.error());
            }
          }
        }
        batch = channel_.try_receive();
      }
      if (auto ok = flush(); !ok) return fail(ok.error());
    }
    return {};
  }

 private:
  tl::expected<void, std::string> add(const Observation& observation) {
    scratch_.clear();
    format_observation(scratch_, observation, pid_);
    if (!output_.append(scratch_)) {
      if (!output_.empty()) {
        if (auto ok = flush(); !ok) return ok;
      }
      if (!output_.append(scratch_)) {
        return tl::unexpected(std::string("trace observation exceeds formatting limit"));
      }
    }
    ++in_buffer_;
    return {};
  }

  tl::expected<void, std::string> flush() {
    if (output_.empty()) return {};
    if (auto ok = write_all(fd_, output_.content()); !ok) return ok;
    counters_.pending.fetch_sub(in_buffer_);
    in_buffer_ = 0;
    output_.clear();
    return {};
  }

  // Once the writer stops, nothing will write what is still queued or
  // buffered: closing the channel makes later sends fail (and count as
  // dropped at the sender), and what is already here is counted now, so the
  // pending count does not stay occupied by observations that will never be
  // written.
  tl::unexpected<std::string> fail(std::string message) {
    channel_.close();
    std::uint64_t lost = discarded_ + in_buffer_;
    while (std::optional<Batch> batch = channel_.try_receive()) lost += batch->size();
    if (lost != 0) {
      counters_.pending.fetch_sub(lost);
      counters_.dropped.fetch_add(lost);
    }
    in_buffer_ = 0;
    discarded_ = 0;
    return tl::unexpected(std::move(message));
  }

  int fd_;
  std::uint64_t pid_;
  BatchChannel& channel_;
  WriterCounters counters_;
  std::string scratch_;
  OutputBuffer output_;
  std::uint64_t in_buffer_ = 0;
  std::uint64_t discarded_ = 0;
};

}  // namespace

tl::expected<void, std::string> run_writer(int fd, std::uint64_t pid, BatchChannel& channel,
                                           WriterCounters counters) {
  WriterLoop loop(fd, pid, channel, counters);
  return loop.run();
}

}  // namespace tovanel::trace
