/*
 * Builds an Updater from the settings and checks its endpoints for a newer release. make_updater
 * checks the endpoints, the current version and the bundle path once. check_for_update fetches
 * each endpoint's manifest into a string until one parses, compares that manifest's version with
 * the current one, and picks the package for this build's platform keys.
 */
#include "platform/updater/updater.h"

#include "platform/updater/bundle_path.h"
#include "platform/updater/http.h"
#include "lib/fill.h"
#include "platform/updater/platform_keys.h"

namespace orveth::updater {
Result<Updater> make_updater(const config::UpdaterSettings& settings,
                             std::string_view current_version, const std::filesystem::path& ca_file,
                             const std::filesystem::path& bundle_path,
                             const TransferLimits& limits) {
  // Fails before any parsing when no endpoint is configured.
  if (settings.endpoints.empty()) return make_error(std::string(kNoEndpoints));
  auto current = parse_version(current_version);
  if (!current) return make_error(current.error());
  auto bundle = bundle_path.empty() ? running_bundle_path() : given_bundle_path(bundle_path);
  if (!bundle) return make_error(std::move(bundle).error());
  return Updater{settings.endpoints, settings.pubkey, std::move(*current), ca_file,
                 std::move(*bundle), limits};
}

Result<std::optional<AvailableUpdate>> check_for_update(const Updater& updater) {
  // Holds only the latest failure; a later endpoint's error replaces an earlier one.
  std::optional<std::string> remembered_error;
  std::optional<UpdateManifest> manifest;
  for (const auto& endpoint : updater.endpoints) {
    std::string body;
    const TransferLimits& limits = updater.limits;
    // Each chunk is appended to body; the manifest's size bound, connect, stall and deadline
    // limits go with the request.
    auto head = http_get({endpoint, "application/json", updater.ca_file, limits.manifest_bytes,
                          limits.connect_seconds, limits.stall_seconds,
                          limits.manifest_deadline_seconds},
                         [&body](const HttpHead&, std::string_view chunk) { body += chunk; });
    if (!head) {
      remembered_error = std::move(head).error();
      continue;
    }
    if (head->deadline_passed) {
      remembered_error =
          fill(kManifestDeadline, {std::to_string(limits.manifest_deadline_seconds)});
      continue;
    }
    // A non-success status leaves remembered_error untouched, so an earlier endpoint's error still
    // reports.
    if (!is_success(head->status)) continue;
    if (head->body_too_large) {
      remembered_error = fill(kManifestTooLarge, {std::to_string(limits.manifest_bytes)});
      continue;
    }
    // 204 ends the whole check with no update, even if later endpoints remain.
    if (head->status == 204) return std::optional<AvailableUpdate>();
    auto parsed = parse_update_manifest(body);
    if (!parsed) {
      remembered_error = std::move(parsed).error();
      continue;
    }
    // A valid manifest discards the failures of earlier endpoints.
    remembered_error.reset();
    manifest = std::move(*parsed);
    break;
  }
  // A remembered error can survive only when no manifest was found. If every endpoint was merely
  // skipped for its status, kNoValidRelease is returned below.
  if (remembered_error) return make_error(std::move(*remembered_error));
  if (!manifest) return make_error(std::string(kNoValidRelease));

  // An equal version means no update, and so does one that differs only by lower-ranked build
  // metadata.
  if (compare_versions(manifest->parsed_version, updater.current_version) <= 0) {
    return std::optional<AvailableUpdate>();
  }
  auto package = choose_package(*manifest, platform_keys());
  if (!package) return make_error(package.error());
  return std::optional<AvailableUpdate>(
      AvailableUpdate{std::move(manifest->version), std::move(*package)});
}

}  // namespace orveth::updater
