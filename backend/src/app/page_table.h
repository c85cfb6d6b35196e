// The page table: the page's files carried in the executable, each stored
// Brotli-compressed and served decompressed, keyed by its path ("/app.js").
//
// The table itself is generated at build time from the page source folder
// (tools/page_table_gen). A document's entry lists the script hashes to add to
// its content security policy: for "/index.html" the SHA-256 of app.js in the
// hash-source form 'sha256-…'.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/config.h"
#include "lib/result.h"

namespace orveth::app {

struct PageFile {
  std::string_view path;
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;
  std::span<const std::string_view> script_hashes;
};

// Every file of the page (generated).
std::span<const PageFile> page_files();

// The file stored under `path`, or nullptr.
const PageFile* find_page_file(std::string_view path);

// True for a document (an HTML page): the only files served with the policy
// and given the shell's script object.
bool is_page_document(const PageFile& file);

// The file's bytes. Error: "Corrupt page file {path}" when the stored data
// does not decompress (a build fault).
Result<std::string> page_file_bytes(const PageFile& file);

// The policy text: directives in order, "; " between them, sources after the
// name, `script_hashes` appended to script-src.
std::string content_security_policy(std::span<const config::CspDirective> directives,
                                    std::span<const std::string_view> script_hashes);

}  // namespace orveth::app
