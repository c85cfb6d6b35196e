// The batch runner behind optimize_batch: every file of a request through the
// image pipeline on the process-wide worker pool, with progress events.
//
// Events, in the order the page relies on: batch_started {"total"} first; per
// file file_started {"id", "filename"} before file_done {"id", "result"};
// batch_done {"result"} after the last file_done. Files run concurrently, so
// events of different files interleave. A worker that reaches a file after
// the cancel flag was set skips it: the file gets the "Cancelled" result and
// no event. Results come back in request order whatever order files finish in.
//
// An exception thrown while one file is processed fails that file only.
//
// Totals count only the files that were written (success true): both sums run
// over those files and the saving is theirs (0.0 when none was written), so
// failed or cancelled files never show up as saved bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_messages.h"
#include "commands/output.h"
#include "commands/pipeline.h"
#include "lib/app_state.h"
#include "lib/event_sink.h"
#include "lib/records.h"

namespace orveth {

// One file of a batch from source to result; process_file by default, another
// function in tests that need to steer timing or outcomes.
using FileProcessor = std::function<FileResult(const FileEntry&, const OptimizeOptions&,
                                               bool overwrite, OutputClaims&)>;

// A finished batch and its JSON text, written once for both batch_done and the
// command's answer.
struct FinishedBatch {
  BatchResult result;
  std::string text;
};

// The three stages of a batch, for hosts that run the middle one on a thread of
// its own. begin_batch clears the cancel flag and emits batch_started;
// run_files fills one result slot per file on the worker pool and returns when
// all are filled; finish_batch computes the totals and emits batch_done.
void begin_batch(const OptimizeRequest& request, std::atomic<bool>& cancel_flag,
                 const EventSink& sink);
std::vector<FileResult> run_files(const OptimizeRequest& request, const CancelFlag& cancel_flag,
                                  const EventSink& sink, const FileProcessor& process);
FinishedBatch finish_batch(std::vector<FileResult> results, const EventSink& sink);

// All three stages on the calling thread. Without a processor, process_file
// runs each file, stopping a file in progress when the cancel flag is set.
BatchResult run_batch(const OptimizeRequest& request, const CancelFlag& cancel_flag,
                      const EventSink& sink, const FileProcessor& process = {});

// True for the result of a file the batch skipped because it was cancelled
// (error "Cancelled"): neither written nor failed. The one place that text is
// recognised.
bool is_cancelled(const FileResult& result);

}  // namespace orveth
