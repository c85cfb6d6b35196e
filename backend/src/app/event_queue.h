// Events for the page wait here until the page has registered its listeners.
//
// A page that is still loading would lose events sent to it, so the shell
// offers every event here: while the page is not ready the event is held; once
// the page says it is ready the held events come out in the order they came in
// and later ones pass straight through. A new document (a reload) makes the
// page not ready again. Used from the one thread that talks to the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orveth::app {

struct PageEvent {
  std::string name;
  std::string payload;  // JSON text
};

class EventQueue {
 public:
  // The event back when it can be delivered now; nullopt when it was held.
  std::optional<PageEvent> offer(PageEvent event);

  // The page is ready: every held event, oldest first.
  std::vector<PageEvent> page_ready();

  // A new document is loading: hold events until it is ready.
  void page_loading();

 private:
  bool ready_ = false;
  std::vector<PageEvent> held_;
};

}  // namespace orveth::app
