/*
 * Holds page events in arrival order until page_ready; after that, offer hands each one straight
 * back.
 */
#include "app/event_queue.h"

#include <utility>

namespace orveth::app {

std::optional<PageEvent> EventQueue::offer(PageEvent event) {
  if (ready_) return event;
  held_.push_back(std::move(event));
  return std::nullopt;
}

std::vector<PageEvent> EventQueue::page_ready() {
  ready_ = true;
  // Empties held_, so no event is handed out twice.
  return std::exchange(held_, {});
}

void EventQueue::page_loading() {
  ready_ = false;
}

}  // namespace orveth::app
