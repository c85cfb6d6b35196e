/*
 * Opens a location in the system file manager by running the opener on a folder, and builds the
 * proposed output folder from the environment. folder_to_open picks the folder; join adds one path
 * component at a time so that the default folder has no doubled separators.
 */
#include "commands/reveal.h"

#include <cstdlib>
#include <filesystem>

#include "commands/command_messages.h"
#include "lib/config.h"
#include "lib/fill.h"
#include "lib/utf8.h"
#include "platform/os/file_status.h"
#include "platform/os/spawn.h"

namespace orveth {
namespace {

std::string folder_to_open(const std::string& path) {
  auto status = os::file_status(path);
  std::string folder = path;
  // A path whose status cannot be read, or that is a folder or anything else, is passed on
  // unchanged.
  if (status && status->kind == os::FileKind::RegularFile) {
    folder = std::filesystem::path(path).parent_path().native();
  }
  // An empty parent, as for a bare name such as "a.jpg", becomes "./", and "pics" becomes
  // "./pics".
  if (folder.empty() || folder.front() != '/') folder.insert(0, "./");
  return folder;
}

void join(std::string& path, std::string_view component) {
  // Nothing goes before an empty path, so "" joined with "Pictures" gives "Pictures", and
  // "/home/x/" gets no second "/".
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(component);
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return utf8_lossy(value);
}

}  // namespace

Status open_in_folder(const std::string& path, const std::string& opener) {
  const std::string folder = folder_to_open(path);
  auto exit = os::run_program(opener, folder);
  if (!exit) return make_error(std::string(kOpenFolderFailed) + exit.error());
  if (!exit->success()) {
    return make_error(std::string(kOpenFolderFailed) +
                      fill(kLauncherFailed, {opener, folder, exit->text()}));
  }
  return {};
}

std::string default_output_dir(const std::optional<std::string>& home,
                               const std::optional<std::string>& user_profile) {
  std::string path = home ? *home : user_profile ? *user_profile : std::string(".");
  join(path, "Pictures");
  join(path, config::kProductName);
  return path;
}

std::string default_output_dir() {
  return default_output_dir(environment_text("HOME"), environment_text("USERPROFILE"));
}

}  // namespace orveth
