// download_and_install and check_for_update over a loopback HTTPS server, with
// packages made by GNU tar and signed by minisign, installed into a temporary
// bundle.
#include "commands/update.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace orveth {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class UpdateCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    pki_ = test::make_pki(dir_->path() / "pki", "IP:127.0.0.1,DNS:localhost");
    server_ = new test::HttpsServer(dir_->path(), pki_);
    signer_ = new test::Signer(dir_->path() / "key");
    other_signer_ = new test::Signer(dir_->path() / "other-key");
    const fs::path source = dir_->path() / "release" / "Orveth";
    test::write_file(source / "orveth", "version 1.2.0");
    test::write_file(source / "share" / "page.html", "<p>new</p>");
    package_ = dir_->path() / "orveth-1.2.0.tar.gz";
    test::make_tar_gz(source, package_);
    corrupted_ = dir_->path() / "corrupted.tar.gz";
    std::string bytes = test::read_file(package_);
    bytes[bytes.size() / 2] ^= 0x20;
    test::write_file(corrupted_, bytes);
  }
  static void TearDownTestSuite() {
    delete other_signer_;
    delete signer_;
    delete server_;
    delete dir_;
  }

  void SetUp() override {
    bundle_ = bundle_dir_.path() / "Orveth";
    test::write_file(bundle_ / "orveth", "version 1.1.6");
  }

  UpdateEnvironment env() const {
    return UpdateEnvironment{
        .settings = {.endpoints = {server_->url("/releases/update.json")},
                     .pubkey = signer_->pubkey_base64()},
        .ca_file = pki_.ca_cert,
        .bundle_path = bundle_,
    };
  }

  // Serves a manifest offering `file` under this build's platform key, signed as given.
  void serve(const fs::path& file, const std::string& signature, const json& package_route = {}) {
    json route = package_route.is_null() ? json::object() : package_route;
    route["body_file"] = file.string();
    server_->set_routes(
        {{"/releases/update.json",
          {{"body", json{{"version", "v1.2.0"},
                         {"pub_date", "2026-01-31T12:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64",
                            {{"url", server_->url("/orveth.tar.gz")}, {"signature", signature}}}}}}
                        .dump()}}},
         {"/orveth.tar.gz", route}});
  }

  std::string bundle_program() const { return test::read_file(bundle_ / "orveth"); }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::Pki pki_;
  static inline test::HttpsServer* server_ = nullptr;
  static inline test::Signer* signer_ = nullptr;
  static inline test::Signer* other_signer_ = nullptr;
  static inline fs::path package_;
  static inline fs::path corrupted_;
  test::TempDir bundle_dir_;
  fs::path bundle_;
};

TEST_F(UpdateCommand, ChecksDownloadsVerifiesAndInstalls) {
  for (const bool legacy : {false, true}) {
    SetUp();
    serve(package_, signer_->sign_base64(package_, legacy));
    auto offered = check_for_update(env());
    ASSERT_TRUE(offered.ok()) << offered.error();
    EXPECT_EQ(*offered, "1.2.0");

    std::vector<int> progress;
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
       signer_->sign_base64(package_),
       {},
       "The signature verification failed"},
      {"bad base64", package_, "!!!!", {}, "Invalid symbol 33, offset 0."},
      {"error status",
       package_,
       signer_->sign_base64(package_),
       {{"status", 404}},
       "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    serve(c.file, c.signature, c.route);
    auto installed = download_and_install(env(), [](int) {});
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(bundle_program(), "version 1.1.6") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(bundle_dir_.path()), fs::directory_iterator()),
              1)
        << c.name << ": nothing but the bundle beside it";
  }
}

TEST_F(UpdateCommand, NoUpdateAvailableWhenNothingNewerIsOffered) {
  server_->set_routes({{"/releases/update.json", {{"status", 204}}}});
  auto installed = download_and_install(env(), [](int) {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "No update available");
  auto checked = check_for_update(env());
  ASSERT_TRUE(checked.ok());
  EXPECT_TRUE(checked->is_null());
  EXPECT_EQ(server_->requests().back()["path"], "/releases/update.json")
      << "no package was requested";
}

}  // namespace
}  // namespace orveth
