// libFuzzer target: the headless host's input side. Lines are cut at "\n" and
// never held longer than the bound; a line read as a request says the same
// when written out again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frontends/stdio/line_reader.h"
#include "frontends/stdio/request_line.h"

namespace host = orveth::stdio_host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBound = 4096;
  std::stringbuf input(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (host::LineRead read = host::read_line(input, line, kBound); read != host::LineRead::End;
       read = host::read_line(input, line, kBound)) {
    if (read == host::LineRead::TooLong) continue;
    if (line.size() > kBound || line.find('\n') != std::string::npos) std::abort();
    const auto request = host::parse_request_line(line);
    if (!request) continue;
    const orveth::Json again = {
        {"id", request->id}, {"cmd", request->cmd}, {"args", request->args}};
    const auto reread = host::parse_request_line(again.dump());
    if (!reread || reread->cmd != request->cmd || reread->id != request->id ||
        reread->args != request->args) {
      std::abort();
    }
  }
  return 0;
}
