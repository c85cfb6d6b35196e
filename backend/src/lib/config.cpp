#include "lib/config.h"

namespace orveth::config {

UpdaterSettings updater_settings() {
  // The release public key is filled in with the release key pair's public half.
  return UpdaterSettings{
      .endpoints = {"https://releases.orveth.app/releases/update.json"},
      .pubkey = "",
  };
}

}  // namespace orveth::config
