/*
 * Decides whether an address may go to the system's opener: first any control byte refuses it,
 * then the scheme and what follows it are checked.
 */
#include "app/open_rule.h"

#include "lib/config.h"

namespace orveth::app {
namespace {

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Only bytes 0x00–0x1F and DEL count; UTF-8 bytes of 0x80 and above pass.
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

bool may_open_address(std::string_view address) {
  for (char c : address) {
    if (is_control(c)) return false;
  }
  for (std::string_view scheme : config::kOpenSchemes) {
    if (!address.starts_with(scheme)) continue;
    const std::string_view rest = address.substr(scheme.size());
    return rest.size() >= 2 && is_word_character(rest[0]);
  }
  return false;
}

}  // namespace orveth::app
