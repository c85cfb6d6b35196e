// Hands work to the GTK main thread: every call into GTK or WebKit, and every
// reply to the page, happens there. Callable from any thread; work runs in
// the order it was handed over.
#pragma once

#include <functional>

namespace orveth::gtk_host {

void on_main_thread(std::function<void()> work);

}  // namespace orveth::gtk_host
