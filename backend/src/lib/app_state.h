// AppState: the back end's only shared state, one per process, owned by the
// host for the life of the process.
//
// `cancel_flag` is set by cancel_batch, cleared when a batch starts and read by
// the batch workers before each file. It is a separate reference-counted object
// so a running batch can hold its own reference. Every access is a sequentially
// consistent atomic operation (the default memory order).
#pragma once

#include <atomic>
#include <memory>

namespace orveth {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  CancelFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orveth
