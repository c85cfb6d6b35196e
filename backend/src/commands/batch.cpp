/*
 * Runs a batch in three stages. begin_batch resets the cancel flag and announces the total.
 * run_files spreads the files over TBB's worker pool, each admitted through the memory gate and
 * guarded against exceptions. finish_batch sums the written files and announces the result. Each
 * file writes only its own slot, so results keep request order without locking. run_batch chains
 * the stages and, unless a processor is given, wraps process_file so it sees the cancel flag.
 */
#include "commands/batch.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <exception>
#include <new>

#include "commands/memory_gate.h"
#include "commands/pipeline.h"
#include "lib/percent.h"
#include "platform/os/heap_reuse.h"

namespace orveth {
namespace {

// A file that failed outside the pipeline: id and size from the entry.
FileResult failed_result(const FileEntry& entry, std::string error) {
  FileResult result;
  result.id = entry.id;
  result.original_size = entry.size;
  result.error = std::move(error);
  return result;
}

// Runs one file; whatever it throws (memory exhausted, a library's exception)
// fails that file alone instead of the batch and the process.
FileResult process_guarded(const FileProcessor& process, const FileEntry& entry,
                           const OptimizeOptions& options, bool overwrite, OutputClaims& claims) {
  try {
    return process(entry, options, overwrite, claims);
  } catch (const std::bad_alloc&) {
    return failed_result(entry, std::string(kFileFailed) + "out of memory");
  } catch (const std::exception& error) {
    return failed_result(entry, std::string(kFileFailed) + error.what());
  } catch (...) {
    return failed_result(entry, std::string(kFileFailed) + "unknown error");
  }
}

}  // namespace

void begin_batch(const OptimizeRequest& request, std::atomic<bool>& cancel_flag,
                 const EventSink& sink) {
  // A cancel set during an earlier batch would otherwise skip every file of this one.
  cancel_flag.store(false);
  std::string payload;
  JsonWriter(payload)
      .begin_object()
      .key("total")
      .unsigned_integer(request.files.size())
      .end_object();
  sink("batch_started", payload);
}

std::vector<FileResult> run_files(const OptimizeRequest& request, const CancelFlag& cancel_flag,
                                  const EventSink& sink, const FileProcessor& process) {
  const std::vector<FileEntry>& files = request.files;
  // One default result per file, filled by index from any worker. No two workers write the same
  // slot.
  std::vector<FileResult> slots(files.size());
  OutputClaims& claims = OutputClaims::process_wide();
  sweep_folders_again();
  const auto run_one = [&](std::size_t i) {
    const FileEntry& entry = files[i];
    // A file reached after cancel gets the Cancelled result without entering the gate or emitting
    // any event.
    if (cancel_flag->load()) {
      slots[i] = failed_result(entry, std::string(kCancelledError));
      return;
    }
    // Started only while the files in flight leave memory for it. The file
    // runs isolated: while it waits for its own parallel work this thread
    // takes no other file, which could wait at the gate behind it.
    const std::uint64_t need = memory_estimate(entry, request.options);
    MemoryGate& gate = MemoryGate::process_wide();
    // enter returns false only when cancel is set while waiting. It counted nothing then, so no
    // leave follows.
    if (!gate.enter(need, *cancel_flag)) {
      slots[i] = failed_result(entry, std::string(kCancelledError));
      return;
    }
    std::string payload;
    JsonWriter(payload)
        .begin_object()
        .key("id")
        .string(entry.id)
        .key("filename")
        .string(entry.filename)
        .end_object();
    sink("file_started", payload);

    FileResult result;
    tbb::this_task_arena::isolate([&] {
      result = process_guarded(process, entry, request.options, request.overwrite, claims);
    });
    // process_guarded catches everything, so every file that entered the gate reaches this leave.
    gate.leave(need);
    payload.clear();
    JsonWriter done(payload);
    done.begin_object().key("id").string(entry.id).key("result");
    write_json(done, result);
    done.end_object();
    sink("file_done", payload);
    // The result is moved into its slot only after file_done was written from it.
    slots[i] = std::move(result);
  };
  // parallel_for returns only after every index has run, so all slots are filled when run_files
  // returns.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) run_one(i);
                    });
  os::return_freed_buffers();
  return slots;
}

FinishedBatch finish_batch(std::vector<FileResult> results, const EventSink& sink) {
  FinishedBatch finished;
  BatchResult& batch = finished.result;
  batch.results = std::move(results);
  for (const FileResult& result : batch.results) {
    // Example: files of 1000 and 500 bytes written as 400 and 300 give totals of 1500 and 700. A
    // failed 2000-byte file adds nothing.
    if (!result.success) continue;
    batch.total_original += result.original_size;
    // A written file without an output size counts as 0 output bytes.
    batch.total_output += result.output_size.value_or(0);
  }
  batch.total_savings_percent = savings_percent(batch.total_original, batch.total_output);
  // The text is built once, embedded raw in batch_done, and also returned for the command's
  // answer.
  finished.text = to_json_text(batch);
  std::string payload;
  // The 12 bytes beyond the text are headroom for the object wrapper around it.
  payload.reserve(finished.text.size() + 12);
  JsonWriter(payload).begin_object().key("result").raw(finished.text).end_object();
  sink("batch_done", payload);
  return finished;
}

BatchResult run_batch(const OptimizeRequest& request, const CancelFlag& cancel_flag,
                      const EventSink& sink, const FileProcessor& process) {
  begin_batch(request, *cancel_flag, sink);
  // The wrapper hands process_file the raw cancel flag so a file in progress can stop. It is used
  // only when no processor was given.
  const FileProcessor stoppable = [stop = cancel_flag.get()](const FileEntry& entry,
                                                             const OptimizeOptions& options,
                                                             bool overwrite, OutputClaims& claims) {
    return process_file(entry, options, overwrite, claims, stop);
  };
  return finish_batch(run_files(request, cancel_flag, sink, process ? process : stoppable), sink)
      .result;
}

bool is_cancelled(const FileResult& result) {
  // Only an unsuccessful result whose error is exactly "Cancelled" counts. A file that failed with
  // any other text does not.
  return !result.success && result.error == kCancelledError;
}

}  // namespace orveth
