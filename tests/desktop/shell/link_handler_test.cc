/*
 * Tests LinkHandler, which passes opened links to the Shell over a bounded channel that create
 * builds together with its receiving end. A link longer than 65,536 bytes becomes an error entry.
 * When the channel is full, the oldest entry is dropped and the newest is replaced by a too-many
 * notice. drain reads back everything left on the Shell's end, in order, so the cases can compare
 * it.
 */
#include "desktop/shell/link_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::desktop {
namespace {

// What the Shell's end holds, oldest first, as "link:<text>" or
// "error:<text>"; empties the channel.
std::vector<std::string> drain(Receiver<SessionLinkEntry>& shell_end) {
  std::vector<std::string> out;
  // try_recv gives an empty optional once nothing is waiting, and that ends the loop.
  while (auto entry = shell_end.try_recv()) {
    out.push_back((entry->kind == LinkEntryKind::Link ? "link:" : "error:") + entry->text);
  }
  return out;
}

const std::string kTooMany = "error:" + std::string(kTooManyLinksText);

TEST(LinkHandler, BoundsEachLinkAtSixtyFourKiB) {
  struct Case {
    std::size_t size;
    bool passed_on;
  };
  // 65,536 bytes (64 KiB) is the largest link passed on, and one byte more is replaced by the
  // error text.
  for (const Case c : {Case{0, true}, Case{22, true}, Case{65'536, true}, Case{65'537, false},
                       Case{1'000'000, false}}) {
    auto [handler, shell_end] = LinkHandler::create();
    const std::string link(c.size, 'k');
    handler.open(link);
    auto entry = shell_end.try_recv();
    ASSERT_TRUE(entry) << c.size;
    if (c.passed_on) {
      EXPECT_EQ(entry->kind, LinkEntryKind::Link) << c.size;
      EXPECT_EQ(entry->text, link) << c.size;
    } else {
      EXPECT_EQ(entry->kind, LinkEntryKind::Error) << c.size;
      EXPECT_EQ(entry->text, kLinkTooLongText) << c.size;
    }
    // Each open produces exactly one entry, whatever the link's size.
    EXPECT_FALSE(shell_end.try_recv()) << c.size;
  }
}

TEST(LinkHandler, OverflowReplacesOldestAndNewestWithOneNotice) {
  struct Case {
    std::vector<std::string> links;
    std::vector<std::string> waiting;
  };
  // The channel holds four entries. With five links, "1" is dropped and "5" becomes the notice.
  // With six, "1" and "2" are dropped and both newest become notices.
  const std::vector<Case> cases = {
      {{"1", "2", "3", "4"}, {"link:1", "link:2", "link:3", "link:4"}},
      {{"1", "2", "3", "4", "5"}, {"link:2", "link:3", "link:4", kTooMany}},
      {{"1", "2", "3", "4", "5", "6"}, {"link:3", "link:4", kTooMany, kTooMany}},
      // An oversized link that overflows is discarded like any other.
      {{"1", "2", "3", "4", std::string(65'537, 'x')}, {"link:2", "link:3", "link:4", kTooMany}},
  };
  for (const Case& c : cases) {
    auto [handler, shell_end] = LinkHandler::create();
    handler.open(c.links);
    EXPECT_EQ(drain(shell_end), c.waiting) << c.links.size() << " links";
  }
}

TEST(LinkHandler, RoomMadeByTheShellIsUsedAgain) {
  auto [handler, shell_end] = LinkHandler::create();
  const std::vector<std::string> first = {"1", "2", "3", "4"};
  handler.open(first);
  // Receiving one entry frees a place, so the fifth link fits with no notice.
  ASSERT_EQ(shell_end.try_recv()->text, "1");
  handler.open(std::string("5"));
  EXPECT_EQ(drain(shell_end), (std::vector<std::string>{"link:2", "link:3", "link:4", "link:5"}));
}

TEST(LinkHandler, ClosedChannelDropsLinks) {
  auto [handler, shell_end] = LinkHandler::create();
  // Once the Shell's end is closed, every link is discarded and no notice is left waiting either.
  shell_end.close();
  const std::vector<std::string> links = {"1", "2", "3", "4", "5", "6"};
  handler.open(links);
  EXPECT_TRUE(drain(shell_end).empty());
}

}  // namespace
}  // namespace tovanel::desktop
