/*
 * Looks up, decompresses and classifies the page files embedded in the executable, and builds the
 * content security policy text a document is served with. Lookup is a linear scan of the generated
 * table, and decompression streams through a fixed 16 KiB buffer into one string.
 */
#include "app/page_table.h"

#include <brotli/decode.h>
#include <memory>

#include "app/app_messages.h"
#include "lib/fill.h"

namespace orveth::app {

const PageFile* find_page_file(std::string_view path) {
  // Exact, case-sensitive comparison; the first entry with the path wins.
  for (const PageFile& file : page_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

bool is_page_document(const PageFile& file) {
  // A prefix match, so "text/html; charset=utf-8" counts as a document too.
  return file.content_type.starts_with("text/html");
}

Result<std::string> page_file_bytes(const PageFile& file) {
  // The decoder is destroyed on every return; if creation fails, state is null, the loop never
  // runs, and the initial status fails the success check below.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out;
  std::size_t available_in = file.brotli.size();
  const std::uint8_t* next_in = file.brotli.data();
  BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The loop continues only while the decoder reports a full output buffer, so truncated input or
  // a decode error ends it.
  while (state && status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // The bytes written this pass: with 1000 left unused, 16384 − 1000 = 15384 are appended.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // Success with input still left over means bytes after the end of the stream, treated as corrupt
  // as well.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return make_error(fill(kCorruptPageFile, {file.path}));
  }
  return out;
}

std::string content_security_policy(std::span<const config::CspDirective> directives,
                                    std::span<const std::string_view> script_hashes) {
  std::string policy;
  for (const config::CspDirective& directive : directives) {
    // The separator goes only between directives, so the text never starts or ends with "; ".
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    // Appended piece by piece: `" " + text` makes GCC 12 warn (-Wrestrict) at -O3.
    for (const std::string& source : directive.sources) {
      policy += ' ';
      policy += source;
    }
    // Hashes follow the script-src sources, as in "script-src 'self' 'sha256-…'"; a directive list
    // without script-src gets none of them.
    if (directive.name == "script-src") {
      for (std::string_view hash : script_hashes) {
        policy += ' ';
        policy += hash;
      }
    }
  }
  return policy;
}

}  // namespace orveth::app
