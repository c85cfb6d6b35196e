// The update commands end to end through the headless host: JSON lines in,
// JSON lines out, against the loopback HTTPS server with certificate checks on
// and a temporary bundle.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "support/release_site.h"

namespace orveth {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The host binary built beside the tests; each test skips when it is absent.
const fs::path kHeadless = fs::path(ORVETH_BIN_DIR) / "orveth-headless";
// The same text the bundle path tests expect for a refusal, here arriving as the host's err reply.
constexpr const char* kNoBundle = "Failed to determine updater package extract path.";

// The program as a release would ship it: the marker, a program and data.
fs::path make_release(const fs::path& folder) {
  // The program file holds the new version text, so a snapshot comparison shows whether the old
  // 1.1.6 file was replaced.
  test::write_file(folder / "orveth", "version 1.2.0");
  // Incompressible, so that the package arrives in several chunks.
  std::string noise(200000, '\0');
  // A xorshift sequence with shifts 13, 17 and 5 fills the buffer with bytes gzip cannot shrink,
  // so the compressed package stays about as large as the data.
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  test::write_file(folder / "data.bin", noise);
  test::mark_bundle(folder);
  return folder;
}

class HeadlessUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One release site, release and package serve the whole suite; the site is created on the heap
    // here and deleted in TearDownTestSuite.
    site_ = new test::ReleaseSite;
    release_ = make_release(site_->dir.path() / "release" / "Orveth");
    package_ = site_->dir.path() / "orveth.tar.gz";
    // The package is built once from the release folder, and the installing tests compare their
    // bundle with that folder's snapshot.
    test::make_tar_gz(release_, package_);
  }
  static void TearDownTestSuite() { delete site_; }

  void SetUp() override {
    if (!fs::exists(kHeadless)) GTEST_SKIP() << kHeadless << " is not built";
    // bundle_dir_ is a new TempDir for each test, so each test starts from a marked bundle holding
    // only the old 1.1.6 program and the marker.
    bundle_ = bundle_dir_.path() / "Orveth";
    test::write_file(bundle_ / "orveth", "version 1.1.6");
    test::mark_bundle(bundle_);
  }

  // Offers `package` signed by `signature`, or `manifest_route` in place of that manifest.
  void serve(const fs::path& package, const std::string& signature,
             const json& manifest_route = nullptr, const json& package_route = nullptr) {
    // Without a package route, the package is listed as two chunks of 100000 with a 0.1 delay; a
    // given route is used as it stands, apart from body_file.
    json pkg = package_route.is_null()
                   ? json{{"chunks", {100000, 100000}}, {"delay", 0.1}}
                   : package_route;
    // body_file is set on every package route, so the custom routes of the failing cases still
    // serve the chosen package file.
    pkg["body_file"] = package.string();
    const json manifest = {{"version", "1.2.0"},
                           {"url", site_->server.url("/pkg")},
                           {"signature", signature}};
    // A given manifest_route replaces the whole /releases/update.json route, and the manifest
    // built above is then not served.
    site_->server.set_routes(
        {{"/releases/update.json",
          manifest_route.is_null() ? json{{"body", manifest.dump()}} : manifest_route},
         {"/pkg", pkg}});
  }

  // Runs `executable` on one request line and returns every line it wrote.
  // `bundle_option`: the test-only --bundle-path; nullopt: the executable's own folder.
  std::vector<json> run_host(const std::string& cmd,
                             const std::optional<fs::path>& bundle_option,
                             const fs::path& executable = kHeadless) {
    // The CA file lets the host verify the loopback server's certificate. The stall time of 3
    // seconds is far below the 60 used by the timeout cases, so those cases end within seconds.
    std::vector<std::string> args = {executable,
                                     "--update-endpoint",
                                     site_->server.url("/releases/update.json"),
                                     "--update-pubkey",
                                     site_->signer.pubkey_base64(),
                                     "--update-ca-file",
                                     site_->pki.ca_cert,
                                     "--update-stall-seconds",
                                     "3"};
    if (bundle_option) args.insert(args.end(), {"--bundle-path", *bundle_option});
    // The request is one JSON line with id 1 and empty args; standard input is closed after it.
    const test::Finished host = test::run_to_end(
        std::move(args),
        {.input = json{{"id", 1}, {"cmd", cmd}, {"args", json::object()}}.dump() + "\n"});
    // The host exits 0 even when it answers with an err line; a non-zero exit fails the test and
    // shows the host's standard error.
    EXPECT_EQ(host.status, 0) << host.err;
    std::vector<json> lines;
    std::istringstream text(host.out);
    // Each output line must be JSON, because json::parse throws on any other line.
    for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
    return lines;
  }

  // Most tests pass the fixture's bundle through --bundle-path to the built host.
  std::vector<json> run_host(const std::string& cmd) { return run_host(cmd, bundle_); }

  static inline test::ReleaseSite* site_ = nullptr;
  static inline fs::path release_;
  static inline fs::path package_;
  test::TempDir bundle_dir_;
  test::TempDir work_;
  fs::path bundle_;
};

TEST_F(HeadlessUpdate, CheckAnswersTheVersionOrNull) {
  // The placeholder signature is enough for these checks, which expect only the manifest's version
  // or null.
  serve(package_, "unused");
  EXPECT_EQ(run_host("check_for_update"), std::vector<json>{json({{"id", 1}, {"ok", "1.2.0"}})});
  // A 204 reply to the manifest request means there is no update, and the host answers ok null.
  serve(package_, "unused", {{"status", 204}});
  EXPECT_EQ(run_host("check_for_update"), std::vector<json>{json({{"id", 1}, {"ok", nullptr}})});
}

TEST_F(HeadlessUpdate, DownloadAndInstallReportsProgressThenReplacesTheBundle) {
  serve(package_, site_->signer.sign_base64(package_));
  const auto lines = run_host("download_and_install");
  // At least two progress events and the final reply.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), json({{"id", 1}, {"ok", nullptr}}));
  std::vector<int> progress;
  // Every line before the last must be an update_progress event whose payload reads as an int.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["event"], "update_progress");
    progress.push_back(lines[i]["payload"].get<int>());
  }
  // Progress may repeat a value but never falls, and it ends at 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  // Equal snapshots mean the old 1.1.6 program was replaced and nothing outside the release
  // remains.
  EXPECT_EQ(test::snapshot(bundle_), test::snapshot(release_));
}

// A copy of the program in a shared folder, or a --bundle-path naming one,
// must never make that folder a bundle: both commands refuse before any
// request and nothing in or beside the folder changes.
TEST_F(HeadlessUpdate, AnUnmarkedFolderIsNoBundle) {
  const fs::path usr_bin = work_.path() / "usr" / "bin";
  test::write_file(usr_bin / "ls", "another program");
  test::write_file(usr_bin / "orveth-cli", "a program of ours, but no bundle");
  // The real host copied into an unmarked folder beside other programs, as if it were installed in
  // /usr/bin.
  fs::copy_file(kHeadless, usr_bin / "orveth-headless");
  const fs::path home_bin = work_.path() / "home-bin";
  test::write_file(home_bin / "notes.txt", "the user's own file");

  serve(package_, site_->signer.sign_base64(package_));
  // The snapshot and the request count are taken after serve and before any run, so any change or
  // request found later came from the refusing host.
  const auto before = test::snapshot(work_.path());
  const std::size_t requests = site_->server.requests().size();
  const struct {
    const char* name;
    fs::path executable;
    std::optional<fs::path> bundle_option;
  } cases[] = {
      {"started from a folder standing for /usr/bin", usr_bin / "orveth-headless", std::nullopt},
      {"started from the unmarked build folder", kHeadless, std::nullopt},
      {"--bundle-path naming an unmarked folder", kHeadless, home_bin},
  };
  for (const auto& c : cases) {
    // For each of the three starts, both commands must answer with the single err line and nothing
    // else.
    for (const char* cmd : {"check_for_update", "download_and_install"}) {
      EXPECT_EQ(run_host(cmd, c.bundle_option, c.executable),
                std::vector<json>{json({{"id", 1}, {"err", kNoBundle}})})
          << c.name << ", " << cmd;
    }
  }
  // remove returns false without throwing when a file is absent; only the rest of work_ is
  // compared with the earlier snapshot.
  fs::remove(work_.path() / "in.jsonl");
  fs::remove(work_.path() / "out.jsonl");
  EXPECT_EQ(test::snapshot(work_.path()), before);
  // An unchanged request count shows that the refusal comes before the manifest is fetched.
  EXPECT_EQ(site_->server.requests().size(), requests) << "nothing was requested";
}

// The program started from its own marked bundle replaces that bundle.
TEST_F(HeadlessUpdate, AProgramInAMarkedFolderUpdatesThatFolder) {
  // The host copy sits inside the marked bundle and no --bundle-path is given, so the bundle comes
  // from the executable's own folder.
  fs::copy_file(kHeadless, bundle_ / "orveth-headless");
  serve(package_, site_->signer.sign_base64(package_));
  const auto lines = run_host("download_and_install", std::nullopt, bundle_ / "orveth-headless");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), json({{"id", 1}, {"ok", nullptr}}));
  // The release holds no orveth-headless, so equal snapshots show the copied program was replaced
  // along with everything else.
  EXPECT_EQ(test::snapshot(bundle_), test::snapshot(release_));
}

// Each refusal ends in an error with the installed bundle as it was and
// nothing left beside it.
TEST_F(HeadlessUpdate, BadReleasesLeaveTheBundle) {
  const fs::path made = site_->dir.path() / "bad";
  // Builds Orveth/ under bad/<name>, lets fill populate it, packs it with make_tar_gz and returns
  // the archive's path.
  const auto package_of = [&](const std::string& name, const std::function<void(const fs::path&)>& fill) {
    const fs::path folder = made / name / "Orveth";
    fs::create_directories(folder);
    fill(folder);
    const fs::path archive = made / (name + ".tar.gz");
    test::make_tar_gz(folder, archive);
    return archive;
  };
  const fs::path unmarked = package_of("unmarked", [](const fs::path& f) {
    test::write_file(f / "orveth", "version 1.2.0");
  });
  // "a" → "." makes "b" → "a/../not_yet" lead into the bundle's parent.
  const fs::path through_link = package_of("through-link", [](const fs::path& f) {
    test::mark_bundle(f);
    fs::create_symlink(".", f / "a");
    fs::create_symlink("a/../not_yet", f / "b");
  });
  // A link that stays inside from its deep folder, and a hard link to it at the top.
  const fs::path hard_to_link = package_of("hard-to-link", [](const fs::path& f) {
    test::mark_bundle(f);
    fs::create_directories(f / "d1" / "d2" / "d3");
    fs::create_symlink("../../../orveth", f / "d1" / "d2" / "d3" / "l");
    fs::create_hard_link(f / "d1" / "d2" / "d3" / "l", f / "h");
  });
  // A second signer whose key the host was never given.
  const test::Signer stranger(made / "stranger");

  const std::string signature = site_->signer.sign_base64(package_);
  // The notes alone are 1 << 20 = 1048576 bytes, so the dumped manifest is larger than the
  // 1048576-byte limit named in the expected error.
  const std::string oversize_manifest =
      json{{"version", "1.2.0"}, {"notes", std::string(1 << 20, 'n')},
           {"url", site_->server.url("/pkg")}, {"signature", signature}}
          .dump();
  // The announced length 1073741825 is one byte over the 1073741824 (1 << 30) limit. The timeout
  // cases stall or pause for 60 seconds, far beyond the host's 3-second stall time.
  const struct {
    const char* name;
    fs::path package;
    std::string signature;
    std::string error;  // the start of the error text
    // These members have defaults, so a case may leave out either route; nullptr keeps serve's
    // default routes.
    json manifest_route = nullptr;
    json package_route = nullptr;
  } cases[] = {
      {"another key", package_, stranger.sign_base64(package_),
       "The signature was created with a different key than the one provided"},
      {"package without the marker", unmarked, site_->signer.sign_base64(unmarked),
       "The package is not an Orveth bundle: its top-level folder holds no `.orveth-bundle` "
       "marker"},
      {"a link leading out through another", through_link, site_->signer.sign_base64(through_link),
       "The package entry `Orveth/b` would be unpacked outside the application folder"},
      {"a hard link to a link", hard_to_link, site_->signer.sign_base64(hard_to_link),
       "The package entry `Orveth/h` is a hard link to something other than a file unpacked "
       "before it"},
      {"a manifest over 1 MiB", package_, signature,
       "The update manifest is larger than the limit of 1048576 bytes",
       {{"body", oversize_manifest}}},
      {"a package announced over 1 GiB", package_, signature,
       "The update package is larger than the limit of 1073741824 bytes", nullptr,
       {{"length", "1073741825"}}},
      {"a server that never answers", package_, signature, "Timeout was reached",
       {{"stall", 60}}},
      {"a package that stops coming", package_, signature, "Timeout was reached", nullptr,
       {{"chunks", {50000, 150000}}, {"delay", 60}}},
  };
  // The snapshot covers bundle_dir_, the bundle's parent, so a temporary folder left beside the
  // bundle also fails a case.
  const auto before = test::snapshot(bundle_dir_.path());
  for (const auto& c : cases) {
    // Routes are replaced for each case, and all cases share one bundle, so each refusal must
    // leave it as the next case expects to find it.
    serve(c.package, c.signature, c.manifest_route, c.package_route);
    const auto lines = run_host("download_and_install");
    ASSERT_FALSE(lines.empty()) << c.name;
    ASSERT_TRUE(lines.back().contains("err")) << c.name << ": " << lines.back();
    // Only the start of the error text must match; any text after it is not checked.
    EXPECT_TRUE(lines.back()["err"].get<std::string>().starts_with(c.error))
        << c.name << ": " << lines.back();
    EXPECT_EQ(test::snapshot(bundle_dir_.path()), before) << c.name;
  }
}

}  // namespace
}  // namespace orveth
