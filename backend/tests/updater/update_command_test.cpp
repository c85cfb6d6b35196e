// download_and_install and check_for_update over a loopback HTTPS server, with
// packages made by GNU tar and signed by minisign, installed into a temporary
// bundle.
#include "commands/update.h"

#include <gtest/gtest.h>

#include "support/release_site.h"

namespace orveth {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The site, a second signer, the package and its corrupted copy are made once for the whole suite
// and shared; each test gets its own bundle folder.
class UpdateCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new test::ReleaseSite;
    other_signer_ = new test::Signer(site_->dir.path() / "other-key");
    // The release folder holds the new program, a page under share and the bundle marker, and is
    // packed with its name Orveth as the top level.
    const fs::path source = site_->dir.path() / "release" / "Orveth";
    test::write_file(source / "orveth", "version 1.2.0");
    test::write_file(source / "share" / "page.html", "<p>new</p>");
    test::mark_bundle(source);
    package_ = site_->dir.path() / "orveth-1.2.0.tar.gz";
    test::make_tar_gz(source, package_);
    corrupted_ = site_->dir.path() / "corrupted.tar.gz";
    std::string bytes = test::read_file(package_);
    // Flipping one bit of a middle byte leaves a file whose signature over package_ no longer
    // matches.
    bytes[bytes.size() / 2] ^= 0x20;
    test::write_file(corrupted_, bytes);
  }
  static void TearDownTestSuite() {
    // Freed in reverse order of creation.
    delete other_signer_;
    delete site_;
  }

  void SetUp() override {
    // Writes an installed version 1.1.6 with its marker, so every install test starts from an
    // older bundle.
    bundle_ = bundle_dir_.path() / "Orveth";
    test::write_file(bundle_ / "orveth", "version 1.1.6");
    test::mark_bundle(bundle_);
  }

  UpdateEnvironment env() const {
    // The CA file lets the updater trust the loopback server's certificate; the public key is that
    // of site_->signer, so signatures from other_signer_ must be refused.
    return UpdateEnvironment{
        .settings = {.endpoints = {site_->server.url("/releases/update.json")},
                     .pubkey = site_->signer.pubkey_base64()},
        .ca_file = site_->pki.ca_cert,
        .bundle_path = bundle_,
    };
  }

  // Serves a manifest offering `file` under this build's platform key, signed as given.
  void serve(const fs::path& file, const std::string& signature, const json& package_route = {}) {
    // Extra route keys such as "status" pass through; body_file always names the file served at
    // /orveth.tar.gz.
    json route = package_route.is_null() ? json::object() : package_route;
    route["body_file"] = file.string();
    site_->server.set_routes(
        {{"/releases/update.json",
          {{"body",
            json{{"version", "v1.2.0"},
                 {"pub_date", "2026-01-31T12:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64",
                    {{"url", site_->server.url("/orveth.tar.gz")}, {"signature", signature}}}}}}
                .dump()}}},
         {"/orveth.tar.gz", route}});
  }

  std::string bundle_program() const { return test::read_file(bundle_ / "orveth"); }

  static inline test::ReleaseSite* site_ = nullptr;
  static inline test::Signer* other_signer_ = nullptr;
  static inline fs::path package_;
  static inline fs::path corrupted_;
  test::TempDir bundle_dir_;
  fs::path bundle_;
};

TEST_F(UpdateCommand, ChecksDownloadsVerifiesAndInstalls) {
  for (const bool legacy : {false, true}) {
    // SetUp runs again so the second pass starts from version 1.1.6 again.
    SetUp();
    // The first pass signs the file's hash, the second the file's bytes.
    serve(package_, site_->signer.sign_base64(package_, legacy));
    // The manifest says "v1.2.0"; the check is expected to report "1.2.0".
    auto offered = check_for_update(env());
    ASSERT_TRUE(offered.ok()) << offered.error();
    EXPECT_EQ(*offered, "1.2.0");

    std::vector<int> progress;
    // Progress is collected to check it rises without going back and ends at 100.
    auto installed = download_and_install(env(), [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_TRUE(installed->is_null());
    EXPECT_EQ(bundle_program(), "version 1.2.0");
    EXPECT_EQ(test::read_file(bundle_ / "share" / "page.html"), "<p>new</p>");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

TEST_F(UpdateCommand, RefusesBadPackagesAndLeavesTheBundleUntouched) {
  // Each case pairs what is served with the exact error text download_and_install must return.
  const struct {
    const char* name;
    fs::path file;
    std::string signature;
    json route;
    std::string error;
  } cases[] = {
      {"another key",
       package_,
       other_signer_->sign_base64(package_),
       {},
       "The signature was created with a different key than the one provided"},
      {"corrupted package",
       corrupted_,
       site_->signer.sign_base64(package_),
       {},
       "The signature verification failed"},
      {"bad base64", package_, "!!!!", {}, "Invalid symbol 33, offset 0."},
      {"error status",
       package_,
       site_->signer.sign_base64(package_),
       {{"status", 404}},
       "`Download request failed with status: 404 Not Found`"},
  };
  // All cases reuse one bundle, so a case that changed it would also fail the cases after it.
  for (const auto& c : cases) {
    serve(c.file, c.signature, c.route);
    auto installed = download_and_install(env(), [](int) {});
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(bundle_program(), "version 1.1.6") << c.name;
    // The bundle folder must hold only the bundle, so a refused install leaves no other files
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(bundle_dir_.path()), fs::directory_iterator()),
              1)
        << c.name << ": nothing but the bundle beside it";
  }
}

TEST_F(UpdateCommand, NoUpdateAvailableWhenNothingNewerIsOffered) {
  // A 204 answer means nothing newer is offered.
  site_->server.set_routes({{"/releases/update.json", {{"status", 204}}}});
  auto installed = download_and_install(env(), [](int) {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "No update available");
  auto checked = check_for_update(env());
  ASSERT_TRUE(checked.ok());
  EXPECT_TRUE(checked->is_null());
  // The last logged request being the manifest shows no package download followed.
  EXPECT_EQ(site_->server.requests().back()["path"], "/releases/update.json")
      << "no package was requested";
}

}  // namespace
}  // namespace orveth
