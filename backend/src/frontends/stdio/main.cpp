// orveth-headless: the dispatcher on standard input and output, one JSON
// object per line, for tests, benchmarks and scripts.
//
// In:  {"id": any, "cmd": "name", "args": {…}}
// Out: {"id": …, "ok": value} or {"id": …, "err": "text"} when a command
//      settles; {"event": "name", "payload": value} for every event;
//      {"id": null, "err": "why"} for a line that is not a request, or one
//      longer than 64 MiB.
// Sync commands run in input order on the reading thread; async ones run
// concurrently. At end of input every command in flight settles, then the
// host exits 0.
#include <cstdio>
#include <iostream>
#include <string>

#include "dispatch/dispatcher.h"
#include "frontends/stdio/line_reader.h"
#include "frontends/stdio/line_writer.h"
#include "app/update_options.h"
#include "frontends/stdio/request_line.h"
#include "lib/app_state.h"
#include "platform/os/heap_reuse.h"

using orveth::Json;

namespace {

void write_settled(orveth::stdio_host::LineWriter& out, const Json& id,
                   const orveth::Result<std::string>& result) {
  if (result) {
    out.write_ok(id, *result);
  } else {
    out.write_err(id, result.error());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orveth::os::keep_freed_buffers();
  // Input is read through std::cin's buffer alone; output goes through stdio.
  std::ios::sync_with_stdio(false);
  auto env = orveth::app::parse_update_options(argc, argv);
  if (!env) {
    std::fprintf(stderr, "orveth-headless: %s\n", env.error().c_str());
    return 2;
  }
  orveth::stdio_host::LineWriter out(stdout);
  orveth::AppState state;
  orveth::Dispatcher dispatcher(state, std::move(env).value(),
                                [&out](std::string_view event, std::string_view payload) {
                                  out.write_event(event, payload);
                                });

  std::string text;
  for (;;) {
    const auto read = orveth::stdio_host::read_line(*std::cin.rdbuf(), text);
    if (read == orveth::stdio_host::LineRead::End) break;
    if (read == orveth::stdio_host::LineRead::TooLong) {
      out.write_err(nullptr, orveth::stdio_host::kLineTooLong);
      continue;
    }
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = orveth::stdio_host::parse_request_line(text);
    if (!request) {
      write_settled(out, nullptr, orveth::make_error(request.error()));
      continue;
    }
    dispatcher.dispatch(request->cmd, std::move(request->args),
                        [&out, id = request->id](orveth::Result<std::string> result) {
                          write_settled(out, id, result);
                        });
  }
  dispatcher.wait_idle();
  return 0;
}
