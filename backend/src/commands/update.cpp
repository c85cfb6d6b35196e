/*
 * Runs the update commands. Each call builds a fresh updater from the host's environment and
 * passes the updater's errors on unchanged. check_for_update answers with the newer version or
 * null. download_and_install checks again, then downloads, verifies and installs, stopping at the
 * first step that fails.
 */
#include "commands/update.h"

#include "commands/command_messages.h"
#include "platform/updater/download.h"
#include "platform/updater/http.h"
#include "platform/updater/install.h"
#include "platform/updater/minisign.h"
#include "platform/updater/updater.h"

namespace orveth {
namespace {

Result<updater::Updater> make_updater(const UpdateEnvironment& env) {
  return updater::make_updater(env.settings, config::kVersion, env.ca_file, env.bundle_path,
                               env.limits);
}

}  // namespace

Status prepare_update_requests() {
  return updater::init_http();
}

Result<Json> check_for_update(const UpdateEnvironment& env) {
  auto updater = make_updater(env);
  if (!updater) return make_error(std::move(updater).error());
  auto update = updater::check_for_update(*updater);
  if (!update) return make_error(std::move(update).error());
  // An empty answer means the server offers nothing newer, and it is reported as JSON null rather
  // than as an error.
  if (!*update) return Json(nullptr);
  return Json((*update)->version);
}

Result<Json> download_and_install(const UpdateEnvironment& env,
                                  const std::function<void(int percent)>& on_progress) {
  auto updater = make_updater(env);
  if (!updater) return make_error(std::move(updater).error());
  auto update = updater::check_for_update(*updater);
  if (!update) return make_error(std::move(update).error());
  // Here the same empty answer is an error, since there is nothing to download.
  if (!*update) return make_error(std::string(kNoUpdateAvailable));

  auto package = updater::download_package(
      (*update)->package.url, updater->ca_file, updater->limits,
      [&on_progress](std::uint32_t percent) { on_progress(static_cast<int>(percent)); });
  if (!package) return make_error(std::move(package).error());
  // Nothing reaches the disk before the signature holds.
  if (auto verified =
          updater::verify_minisign(updater->pubkey, (*update)->package.signature, *package);
      !verified) {
    return make_error(verified.error());
  }
  // Runs only on a package whose signature was verified above; success resolves with null.
  if (auto installed = updater::install_package(*package, updater->bundle_path); !installed) {
    return make_error(installed.error());
  }
  return Json(nullptr);
}

}  // namespace orveth
