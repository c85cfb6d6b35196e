// The update commands end to end through the headless host: JSON lines in,
// JSON lines out, against the loopback HTTPS server with certificate checks on
// and a temporary bundle.
#include <gtest/gtest.h>

#include <sstream>

#include "support/release_site.h"

namespace orveth {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kHeadless = fs::path(ORVETH_BIN_DIR) / "orveth-headless";

class HeadlessUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new test::ReleaseSite;
    const fs::path source = site_->dir.path() / "release" / "Orveth";
    test::write_file(source / "orveth", "version 1.2.0");
    // Incompressible, so that the package arrives in several chunks.
    std::string noise(200000, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    test::write_file(source / "data.bin", noise);
    package_ = site_->dir.path() / "orveth.tar.gz";
    test::make_tar_gz(source, package_);
  }
  static void TearDownTestSuite() { delete site_; }

  void SetUp() override {
    if (!fs::exists(kHeadless)) GTEST_SKIP() << kHeadless << " is not built";
    bundle_ = bundle_dir_.path() / "Orveth";
    test::write_file(bundle_ / "orveth", "version 1.1.6");
  }

  void serve_manifest(const json& route, const std::string& signature) {
    json package_route = {
        {"body_file", package_.string()}, {"chunks", {100000, 100000}}, {"delay", 0.1}};
    site_->server.set_routes(
        {{"/releases/update.json", route.is_null()
                                       ? json{{"body", json{{"version", "1.2.0"},
                                                            {"url", site_->server.url("/pkg")},
                                                            {"signature", signature}}
                                                           .dump()}}
                                       : route},
         {"/pkg", package_route}});
  }

  // Runs the host on one request line and returns every line it wrote.
  std::vector<json> run_host(const std::string& cmd) {
    const fs::path in = bundle_dir_.path() / "in.jsonl";
    const fs::path out = bundle_dir_.path() / "out.jsonl";
    test::write_file(in, json{{"id", 1}, {"cmd", cmd}, {"args", json::object()}}.dump() + "\n");
    test::run(test::quote(kHeadless) + " --update-endpoint " +
              test::quote(site_->server.url("/releases/update.json")) + " --update-pubkey " +
              test::quote(site_->signer.pubkey_base64()) + " --update-ca-file " +
              test::quote(site_->pki.ca_cert) + " --bundle-path " + test::quote(bundle_) + " <" +
              test::quote(in) + " >" + test::quote(out));
    std::vector<json> lines;
    std::istringstream text(test::read_file(out));
    for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static inline test::ReleaseSite* site_ = nullptr;
  static inline fs::path package_;
  test::TempDir bundle_dir_;
  fs::path bundle_;
};

TEST_F(HeadlessUpdate, CheckAnswersTheVersionOrNull) {
  serve_manifest(nullptr, "unused");
  EXPECT_EQ(run_host("check_for_update"), std::vector<json>{json({{"id", 1}, {"ok", "1.2.0"}})});
  serve_manifest({{"status", 204}}, "unused");
  EXPECT_EQ(run_host("check_for_update"), std::vector<json>{json({{"id", 1}, {"ok", nullptr}})});
}

TEST_F(HeadlessUpdate, DownloadAndInstallReportsProgressThenReplacesTheBundle) {
  serve_manifest(nullptr, site_->signer.sign_base64(package_));
  const auto lines = run_host("download_and_install");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), json({{"id", 1}, {"ok", nullptr}}));
  std::vector<int> progress;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["event"], "update_progress");
    progress.push_back(lines[i]["payload"].get<int>());
  }
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(test::read_file(bundle_ / "orveth"), "version 1.2.0");
}

TEST_F(HeadlessUpdate, AForeignSignatureLeavesTheBundle) {
  const test::Signer stranger(bundle_dir_.path() / "stranger");
  serve_manifest(nullptr, stranger.sign_base64(package_));
  const auto lines = run_host("download_and_install");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      json({{"id", 1},
            {"err", "The signature was created with a different key than the one provided"}}));
  EXPECT_EQ(test::read_file(bundle_ / "orveth"), "version 1.1.6");
}

}  // namespace
}  // namespace orveth
