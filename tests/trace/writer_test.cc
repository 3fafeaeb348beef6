// The writer side without the process-wide recorder: line format, the fixed
// output buffer, and the writer loop on a file of its own.
#include "trace/src/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "json/document.h"
#include "process_util.h"
#include "trace/src/channel.h"
#include "trace/src/observation.h"

namespace tovanel::trace {
namespace {

// Collects the single line that format_observation appends for one observation into a fresh
// string, so the tests can compare whole lines.
std::string format(const Observation& observation, std::uint64_t pid) {
  std::string out;
  format_observation(out, observation, pid);
  return out;
}

// Only the name and id are set; every other field keeps its default, which is enough to tell lines
// apart by name or id.
SpanRecord span(std::string_view name, std::uint64_t id) {
  SpanRecord s;
  s.name = name;
  s.id = id;
  return s;
}

TEST(Format, LinesAreByteExact) {
  std::string header;
  format_header(header, 4321);
  EXPECT_EQ(header, "{\"format\":4,\"clock\":\"CLOCK_MONOTONIC\",\"pid\":4321}\n");

  // The aggregate fields follow the order of the JSON keys. The leading nullopt is the io field,
  // which prints as "io":null.
  SpanRecord s{std::nullopt, "ipc.call", 7, 3, 2, 100, 200, 50, 1, 9};
  EXPECT_EQ(format(s, 12),
            "{\"type\":\"span\",\"name\":\"ipc.call\",\"pid\":12,\"id\":7,\"parent\":3,"
            "\"related_span\":2,\"source_ns\":100,\"start_ns\":200,\"duration_ns\":50,"
            "\"dropped\":1,\"completion_seq\":9,\"io\":null}\n");
  // The largest 64-bit value checks that offsets print in full, and the absent cpu_ns prints as
  // null inside the io object.
  s.io = IoRecord{18446744073709551615ull, 5, std::nullopt};
  EXPECT_NE(format(s, 12).find(
                ",\"io\":{\"offset\":18446744073709551615,\"bytes\":5,\"cpu_ns\":null}}\n"),
            std::string::npos);
  s.io->cpu_ns = 77;
  EXPECT_NE(format(s, 12).find("\"cpu_ns\":77}}\n"), std::string::npos);

  CheckpointRecord c{"ui.response_applied", 2, 3, 4, 5};
  EXPECT_EQ(format(c, 12),
            "{\"type\":\"checkpoint\",\"name\":\"ui.response_applied\",\"pid\":12,"
            "\"completed_through\":2,\"issued_through\":3,\"dropped\":4,\"timestamp_ns\":5}\n");
}

// Append is all or nothing. With capacity minus 10 bytes held, 11 more bytes are refused and leave
// the content unchanged. Exactly 10 more bytes fill the buffer to capacity, after which even one
// byte is refused.
TEST(OutputBuffer, AppendBeyondCapacityAppendsNothing) {
  OutputBuffer buffer;
  std::string chunk(kOutputCapacity - 10, 'a');
  ASSERT_TRUE(buffer.append(chunk));
  EXPECT_FALSE(buffer.append(std::string(11, 'b')));
  EXPECT_EQ(buffer.content().size(), chunk.size());
  EXPECT_TRUE(buffer.append(std::string(10, 'c')));
  EXPECT_EQ(buffer.content().size(), kOutputCapacity);
  EXPECT_FALSE(buffer.append("d"));
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
}

// A writer over a temporary file, with counters of its own.
struct WriterFixture : ::testing::Test {
  testing::TempDir dir;
  std::string path = (dir.path() / "trace.jsonl").string();
  // These counters are handed to run_writer by reference. send raises pending before queuing, so a
  // correct writer brings it back to zero by writing or dropping each observation.
  std::atomic<std::uint64_t> pending{0};
  std::atomic<std::uint64_t> dropped{0};
  BatchChannel channel{kChannelBatches};

  void send(Batch batch) {
    pending += batch.size();
    // A failed ASSERT here only returns from send, not from the test.
    ASSERT_EQ(channel.try_send(batch), SendResult::Sent);
  }
  tl::expected<void, std::string> run_on(int fd) {
    // 55 is the pid the writer puts in its header, as the header check in the first fixture test
    // expects.
    return run_writer(fd, 55, channel, {pending, dropped});
  }
};

TEST_F(WriterFixture, WritesEveryBatchInOrderAndSettlesPending) {
  // More than one buffer's worth of observations and more than 256 per
  // write, across batches of different sizes.
  std::uint64_t id = 0;
  // Twenty batches of 128 and twenty of 3 give 2,620 spans with ids 1 through 2,620.
  for (int b = 0; b < 40; ++b) {
    Batch batch;
    for (int i = 0; i < (b % 2 == 0 ? 128 : 3); ++i) batch.push_back(span("bench.step", ++id));
    send(std::move(batch));
  }
  // Closing before running lets the writer drain the queued batches and then return instead of
  // waiting for more.
  channel.close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto result = run_on(fd);
  ::close(fd);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(pending.load(), 0u);
  EXPECT_EQ(dropped.load(), 0u);

  std::string text = testing::read_text(path);
  std::size_t pos = text.find('\n') + 1;
  EXPECT_EQ(text.substr(0, pos), "{\"format\":4,\"clock\":\"CLOCK_MONOTONIC\",\"pid\":55}\n");
  std::uint64_t expected = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    auto doc = json::Document::parse(std::string_view(text).substr(pos, end - pos));
    ASSERT_TRUE(doc.has_value());
    // Each data line must carry the next id in sequence, so batches and observations keep their
    // send order.
    EXPECT_EQ(doc->root().find("id")->to_u64(), ++expected);
    pos = end + 1;
  }
  EXPECT_EQ(expected, id);
}

TEST_F(WriterFixture, OversizedObservationStopsAfterWritingWhatCameBefore) {
  std::string huge(kOutputCapacity, 'x');
  // The name alone is as long as the whole output buffer, so that line can never fit. "before" is
  // written, while the oversized span, "after" and the whole second batch are dropped, for 3 in
  // total.
  send(Batch{span("before", 1), span(huge, 2), span("after", 3)});
  send(Batch{span("queued", 4)});
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto result = run_on(fd);
  ::close(fd);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "trace observation exceeds formatting limit");
  std::string text = testing::read_text(path);
  EXPECT_NE(text.find("\"name\":\"before\""), std::string::npos);
  EXPECT_EQ(text.find("\"name\":\"after\""), std::string::npos);
  // The three that were never written are dropped, and the channel refuses
  // later batches.
  EXPECT_EQ(pending.load(), 0u);
  EXPECT_EQ(dropped.load(), 3u);
  Batch later{span("later", 5)};
  EXPECT_EQ(channel.try_send(later), SendResult::Closed);
}

TEST_F(WriterFixture, FailedHeaderWriteStopsAndDropsWhatIsQueued) {
  send(Batch{span("a", 1), span("b", 2)});
  // Every write to /dev/full fails, so the header write fails before any batch is read.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto result = run_on(fd);
  ::close(fd);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "header write failed");
  EXPECT_EQ(pending.load(), 0u);
  EXPECT_EQ(dropped.load(), 2u);
}

TEST_F(WriterFixture, FailedWriteReportsTheSystemMessage) {
  // The header goes into a pipe whose reader then goes away, so the first
  // data write fails with the system's own message.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);  // EPIPE instead of the signal

  tl::expected<void, std::string> result;
  // The writer runs on its own thread because it blocks waiting for a batch. Reading the full
  // header first ensures the header write succeeded before the reader end is closed.
  std::thread writer([&] { result = run_on(fds[1]); });
  std::string header;
  format_header(header, 55);
  std::string got(header.size(), '\0');
  ASSERT_EQ(::read(fds[0], got.data(), got.size()), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, header);
  ::close(fds[0]);
  // With the reader gone, writing this batch fails with EPIPE. The writer returns on that failure,
  // so the join below finishes even though the channel stays open.
  send(Batch{span("a", 1), span("b", 2)});
  writer.join();
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(fds[1]);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Broken pipe");
  EXPECT_EQ(pending.load(), 0u);
  EXPECT_EQ(dropped.load(), 2u);
}

TEST(BatchChannel, RefusesWhenFullAndDeliversInOrder) {
  BatchChannel channel(2);
  Batch a{span("a", 1)}, b{span("b", 2)}, c{span("c", 3)};
  EXPECT_EQ(channel.try_send(a), SendResult::Sent);
  EXPECT_EQ(channel.try_send(b), SendResult::Sent);
  EXPECT_EQ(channel.try_send(c), SendResult::Full);
  // try_send takes the batch by reference and moves nothing out when it refuses.
  EXPECT_EQ(c.size(), 1u);  // a refused batch is left with the caller
  EXPECT_EQ(std::get<SpanRecord>(channel.receive()->front()).id, 1u);
  channel.close();
  // Batches queued before close are still delivered. Only once the queue is empty does receive
  // return no value.
  EXPECT_EQ(std::get<SpanRecord>(channel.receive()->front()).id, 2u);
  EXPECT_FALSE(channel.receive().has_value());
}

}  // namespace
}  // namespace tovanel::trace
