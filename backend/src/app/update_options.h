// The test-only command line of the headless host and of the desktop program's
// test build: options that point the update service at a test server and a
// test bundle. They exist in the test build only (ORVETH_TEST_BUILD); a
// release build refuses every option as unknown.
//   --update-endpoint URL   an update manifest address; the given ones replace
//                           the compiled-in list (repeat for several)
//   --update-pubkey BASE64  the minisign public key, standard base64
//   --update-ca-file PATH   extra trust anchors (PEM) for the release server
//   --bundle-path PATH      the application bundle an update replaces; it
//                           must carry the bundle marker all the same
//   --update-stall-seconds N  how long a transfer may stall before it fails
//
// Errors: "missing value for {option}", "unknown option {option}", and a
// text naming --update-stall-seconds when its value is not a count from 1.
#pragma once

#include "commands/update.h"
#include "lib/result.h"

namespace orveth::app {

Result<UpdateEnvironment> parse_update_options(int argc, char** argv);

}  // namespace orveth::app
