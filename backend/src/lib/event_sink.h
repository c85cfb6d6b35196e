// Where events go: the event's name and its payload as compact JSON text.
// Callable from any thread. Failures to deliver are the sink's own business:
// whoever emits never hears of them. Hosts provide one; the batch runner and
// the update commands emit through it.
#pragma once

#include <functional>
#include <string_view>

namespace orveth {

using EventSink = std::function<void(std::string_view event, std::string_view payload)>;

}  // namespace orveth
