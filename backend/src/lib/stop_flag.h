// A request to stop long work early, set from another thread (a batch's
// cancel flag). Long steps look at it between units of work — rows, trials,
// encoder progress callbacks — and give up once it is set; their caller then
// reports the work as cancelled. A null flag never asks.
#pragma once

#include <atomic>

namespace orveth {

using StopFlag = const std::atomic<bool>*;

inline bool stop_requested(StopFlag stop) {
  return stop != nullptr && stop->load();
}

}  // namespace orveth
