/*
 * Verifies data against a minisign public key and signature, each passed as base64 of a whole
 * minisign file. Each file is decoded and checked to be UTF-8 text, then split into lines, and its
 * base64 lines are decoded into fixed-size fields. The key IDs must match. The Ed25519 signature
 * is then checked over the raw data or, for an "ED" signature, over its BLAKE2b digest. Last, the
 * global signature is checked over the signature bytes followed by the trusted comment.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fill.h"
#include "lib/utf8.h"
#include "platform/updater/base64.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdSize> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdSize> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;  // without its label
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Shared by every layout or length fault in either file.
Error invalid_encoding() {
  return make_error(std::string(kInvalidEncoding));
}

// The outer base64 layer must give UTF-8 text: the contents of a minisign file.
Result<std::string> decode_file_text(std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) {
    return make_error(fill(kNotUtf8, {base64}));
  }
  return bytes;
}

// Lines split at "\n" (a preceding "\r" is dropped), as minisign writes them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // For example, "a\r\nb\n" gives {"a", "b"}: a final newline adds no empty line, while empty
  // lines in between are kept.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Only spaces and tabs are trimmed, at both ends; a line of nothing but blanks becomes empty.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The key and signature lines themselves are base64; any fault there is an encoding fault.
Result<std::string> decode_line(std::string_view line, std::size_t size) {
  auto bin = base64_decode(trim(line));
  if (!bin || bin->size() != size) return invalid_encoding();
  return bin;
}

template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& to, const std::string& from, std::size_t offset) {
  // Reads N bytes from offset without checking bounds; every caller passes a string whose length
  // decode_line has already checked.
  std::memcpy(to.data(), from.data() + offset, N);
}

Result<PublicKey> read_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  // Only the first two lines are read; any further lines are ignored.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return invalid_encoding();
  auto bin = decode_line(lines[1], 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES);
  if (!bin) return make_error(bin.error());
  // The first two bytes name the algorithm, and a key is accepted only as "Ed".
  if (bin->compare(0, 2, "Ed") != 0) return make_error(std::string(kUnsupportedAlgorithm));
  PublicKey key;
  copy_bytes(key.key_id, *bin, 2);
  copy_bytes(key.key, *bin, 2 + kKeyIdSize);
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  const auto lines = split_lines(text);
  // Line layout: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return invalid_encoding();
  }
  auto bin = decode_line(lines[1], 2 + kKeyIdSize + crypto_sign_BYTES);
  if (!bin) return make_error(bin.error());
  auto global = decode_line(lines[3], crypto_sign_BYTES);
  if (!global) return make_error(global.error());

  Signature sig;
  const std::string_view algorithm = std::string_view(*bin).substr(0, 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm != "Ed") {
    return make_error(std::string(kUnsupportedAlgorithm));
  }
  copy_bytes(sig.key_id, *bin, 2);
  copy_bytes(sig.signature, *bin, 2 + kKeyIdSize);
  // The trusted comment is kept as written after its label, without trimming, because the global
  // signature covers these exact bytes; split_lines has already dropped a trailing "\r".
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(sig.global_signature, *global, 0);
  return sig;
}

bool ed25519_verify(const std::array<unsigned char, crypto_sign_BYTES>& signature,
                    std::span<const unsigned char> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

}  // namespace

Status verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::span<const unsigned char> data) {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure and
  // repeated calls are harmless.
  if (sodium_init() < 0) return make_error(std::string(kSignatureLibraryFailed));

  auto key_text = decode_file_text(pubkey_base64);
  if (!key_text) return make_error(key_text.error());
  auto key = read_public_key(*key_text);
  if (!key) return make_error(key.error());

  auto sig_text = decode_file_text(signature_base64);
  if (!sig_text) return make_error(sig_text.error());
  auto sig = read_signature(*sig_text);
  if (!sig) return make_error(sig.error());

  // Compared before any cryptography, so a signature made with another key gives kUnexpectedKeyId
  // instead of a plain verification failure.
  if (sig->key_id != key->key_id) return make_error(std::string(kUnexpectedKeyId));

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::span<const unsigned char> signed_bytes = data;
  if (sig->prehashed) {
    // The prehash is the full 64-byte BLAKE2b digest of the data, without a key.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (!ed25519_verify(sig->signature, signed_bytes, *key)) {
    return make_error(std::string(kVerificationFailed));
  }

  // The global signature covers the 64 signature bytes followed by the trusted comment. It
  // therefore binds the comment to this signature, and a changed comment fails here even though
  // the data check passed.
  std::vector<unsigned char> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (!ed25519_verify(sig->global_signature, global, *key)) {
    return make_error(std::string(kVerificationFailed));
  }
  return {};
}

}  // namespace orveth::updater
