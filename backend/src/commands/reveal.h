// open_in_folder shows a location in the file manager; get_default_output_dir
// names the folder the program proposes for output. Neither changes anything
// on disk.
//
// The opener is started directly (no shell) with the folder as its only
// argument. A relative folder is passed as "./{folder}" so that no path can
// read as an option ("-x") or an address ("https:…") to the opener.
//
// Errors: open_in_folder's, below (command_messages.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/os/system_opener.h"

namespace orveth {

// A regular file opens its parent folder; anything else is opened as given.
// Errors: "Failed to open folder: {os text}" when the opener cannot start,
// "Failed to open folder: Launcher \"{opener}\" \"{folder}\" failed with
// {exit status}" when it exits unsuccessfully.
Status open_in_folder(const std::string& path,
                      const std::string& opener = std::string(os::system_opener()));

// {home}/Pictures/Orveth, home being HOME, else USERPROFILE, else ".". A set
// but empty variable counts as set; no "/" is doubled or put after nothing.
std::string default_output_dir(const std::optional<std::string>& home,
                               const std::optional<std::string>& user_profile);

// The same from the process environment.
std::string default_output_dir();

}  // namespace orveth
