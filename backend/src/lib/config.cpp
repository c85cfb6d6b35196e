#include "lib/config.h"

namespace orveth::config {

UpdaterSettings updater_settings() {
  // The release-signing public key: standard base64 of the minisign public-key
  // file (key id 28D693CB5427B6E1). The secret half never enters the repository.
  return UpdaterSettings{
      .endpoints = {"https://releases.orveth.app/releases/update.json"},
      .pubkey =
          "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjhENjkzQ0I1NDI3QjZFMQpSV1RodGlkVXk1"
          "UFdLSHBlUVNVTVdIdEpmYjY2WHI3ODR3eFZQeU9jSUMwVXY2V3JqMjBqdE5xcAo=",
  };
}

}  // namespace orveth::config
