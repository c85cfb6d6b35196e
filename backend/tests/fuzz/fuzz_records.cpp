// libFuzzer target: the bridge records never crash on any JSON text, and a
// record read once reads back the same after being written: write(read(x))
// is a fixed point of write(read(...)). The first byte picks the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/records.h"

namespace {

using orveth::Json;

template <class Read>
void round_trip(const Json& value, Read read) {
  const auto first = read(value);
  if (!first) return;
  const std::string text = orveth::to_json_text(*first);
  const auto reparsed = orveth::parse_json(text);
  if (!reparsed) std::abort();
  const auto second = read(*reparsed);
  if (!second || orveth::to_json_text(*second) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto value = orveth::parse_json(text);
  if (!value) return 0;
  switch (data[0] % 3) {
    case 0:
      round_trip(*value, orveth::read_file_entry);
      break;
    case 1:
      round_trip(*value, orveth::read_optimize_options);
      break;
    default:
      if (const auto request = orveth::read_optimize_request(*value)) {
        for (const auto& entry : request->files) {
          round_trip(orveth::parse_json(orveth::to_json_text(entry)).value(),
                     orveth::read_file_entry);
        }
        round_trip(orveth::parse_json(orveth::to_json_text(request->options)).value(),
                   orveth::read_optimize_options);
      }
  }
  return 0;
}
