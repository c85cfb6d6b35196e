// Minisign signature verification (libsodium: Ed25519, BLAKE2b-512).
//
// The public key and the signature arrive as standard base64 of the text of a
// minisign public-key file and of a minisign signature file. A signature with
// the algorithm tag "Ed" covers the data itself (legacy mode), one with "ED"
// covers its BLAKE2b-512 hash (the default). The global signature, over the 64
// signature bytes followed by the trusted comment, must verify as well.
//
// Errors: the texts below; base64_decode's (base64.h) for text that is not
// base64; "The signature library could not be initialised".
#pragma once

#include <span>
#include <string_view>

#include "lib/result.h"
#include "platform/updater/updater_messages.h"

namespace orveth::updater {

Status verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                       std::span<const unsigned char> data);

}  // namespace orveth::updater
