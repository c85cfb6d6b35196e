/*
 * Tests EventQueue's hand-off. Offers made before the page is ready are held and returned in order
 * by page_ready. Once the page is ready, offer hands each event straight back, and page_loading
 * starts holding events again.
 */
#include "app/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orveth::app::EventQueue;
using orveth::app::PageEvent;

namespace {
std::vector<std::string> names(const std::vector<PageEvent>& events) {
  std::vector<std::string> out;
  // Joins name and payload so that order and content can be compared as plain strings.
  for (const auto& event : events) out.push_back(event.name + "=" + event.payload);
  return out;
}
}  // namespace

TEST(EventQueue, HoldsEventsUntilThePageIsReadyThenReleasesThemInOrder) {
  EventQueue queue;
  EXPECT_FALSE(queue.offer({"file_started", "1"}));
  EXPECT_FALSE(queue.offer({"file_done", "2"}));
  EXPECT_EQ(names(queue.page_ready()), (std::vector<std::string>{"file_started=1", "file_done=2"}));
  // After page_ready, offer returns the event for immediate delivery instead of queuing it.
  auto now = queue.offer({"batch_done", "3"});
  ASSERT_TRUE(now);
  EXPECT_EQ(now->name, "batch_done");
  // Nothing was held after the page became ready, so a second page_ready releases nothing.
  EXPECT_TRUE(queue.page_ready().empty());
}

TEST(EventQueue, AReloadHoldsEventsAgainUntilTheNewPageIsReady) {
  EventQueue queue;
  (void)queue.page_ready();
  queue.page_loading();
  EXPECT_FALSE(queue.offer({"update_progress", "40"}));
  EXPECT_EQ(names(queue.page_ready()), (std::vector<std::string>{"update_progress=40"}));
}
