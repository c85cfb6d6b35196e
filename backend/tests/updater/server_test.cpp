// The check and the download against a loopback HTTPS server whose
// certificates openssl made for this run; certificate checks stay on and the
// client trusts the test authority only through the CA file.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/updater/download.h"
#include "platform/updater/updater.h"
#include "support/release_site.h"

namespace orveth::updater {
namespace {

using nlohmann::json;
using test::fs::path;

// The route the loopback server answers with the manifest in most cases.
constexpr const char* kManifestPath = "/releases/update.json";

// Builds a static manifest with one platform entry, keyed by the first key platform_keys() gives
// on this build.
json static_manifest(const std::string& version) {
  return {
      {"version", version},
      {"platforms", {{"linux-x86_64-tar", {{"url", "https://h/p.tar.gz"}, {"signature", "s"}}}}}};
}

class Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    pki_ = test::make_pki(dir_->path() / "pki", "IP:127.0.0.1,DNS:localhost");
    server_ = new test::HttpsServer(dir_->path(), pki_);
    test::mark_bundle(dir_->path() / "bundle");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  // Every updater claims current version 1.1.6 and trusts only the given CA file. Passing ""
  // leaves out the test authority, so TLS verification fails.
  static Updater updater(std::vector<std::string> endpoints, const path& ca_file = pki_.ca_cert) {
    auto made = make_updater({std::move(endpoints), ""}, "1.1.6", ca_file, dir_->path() / "bundle");
    EXPECT_TRUE(made.ok());
    return *made;
  }

  // The version offered, "null" for no update, or the error text.
  static std::string check(const Updater& u) {
    // A failure returns its error text. An empty result means nothing newer than 1.1.6 was
    // offered.
    auto found = check_for_update(u);
    if (!found) return found.error();
    return *found ? (*found)->version : "null";
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::Pki pki_;
  static inline test::HttpsServer* server_ = nullptr;
};

TEST_F(Server, CheckReadsTheManifestWithHeaders) {
  // Only strictly newer versions are offered: the same version and 1.1.6-beta (below 1.1.6) both
  // give "null". Older dynamic manifests are still refused because fields are checked when read. A
  // 204 means no update, while a 404 gives the generic fetch error.
  const struct {
    const char* name;
    json route;
    std::string expected;
  } cases[] = {
      {"static, leading v's", {{"body", static_manifest("vv1.2.0").dump()}}, "1.2.0"},
      {"same version", {{"body", static_manifest("vv1.1.6").dump()}}, "null"},
      {"pre-release of the current version",
       {{"body", static_manifest("1.1.6-beta").dump()}},
       "null"},
      {"name instead of version",
       {{"body", R"({"name":"1.3.0","url":"https://h/p","signature":"s"})"}},
       "1.3.0"},
      {"name and version",
       {{"body", R"({"name":"1.3.0","version":"1.3.0","url":"https://h/p","signature":"s"})"}},
       "duplicate field `version`"},
      {"dynamic without signature",
       {{"body", R"({"version":"1.3.0","url":"https://h/p"})"}},
       "the `signature` field was not set on the updater response"},
      // Refused when read, before the version is compared.
      {"older dynamic without url",
       {{"body", R"({"version":"1.0.0"})"}},
       "the `url` field was not set on the updater response"},
      {"older dynamic without signature",
       {{"body", R"({"version":"1.0.0","url":"https://h/p","platforms":null})"}},
       "the `signature` field was not set on the updater response"},
      {"no content", {{"status", 204}}, "null"},
      {"not found", {{"status", 404}}, "Could not fetch a valid release JSON from the remote"},
      {"chunked body", {{"body", static_manifest("1.2.0").dump()}, {"chunked", true}}, "1.2.0"},
  };
  const Updater u = updater({server_->url(kManifestPath)});
  for (const auto& c : cases) {
    server_->set_routes({{kManifestPath, c.route}});
    EXPECT_EQ(check(u), c.expected) << c.name;
  }
  // Only the last request's headers are checked. The user agent carries the current version.
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["accept"], "application/json");
  EXPECT_EQ(requests.back()["user_agent"], "orveth-updater/1.1.6");
}

// Endpoints are tried in order until one yields a manifest. A failed endpoint, whether a 404, a
// refused connection or a field error, moves the check on to the next. When every endpoint fails,
// an earlier manifest or parse error is what is reported, not the later 404.
TEST_F(Server, CheckTriesEndpointsInOrder) {
  server_->set_routes({{"/missing", {{"status", 404}}},
                       {"/broken", {{"body", "{not json"}}},
                       {"/no-url", {{"body", R"({"version":"1.3.0","signature":"s"})"}}},
                       {"/good", {{"body", static_manifest("2.0.0").dump()}}}});
  // Port 1 on loopback refuses the connection: a transport error.
  const std::string refused = "https://127.0.0.1:1/releases/update.json";
  EXPECT_EQ(check(updater({server_->url("/missing"), server_->url("/good")})), "2.0.0");
  EXPECT_EQ(check(updater({refused, server_->url("/good")})), "2.0.0")
      << "a later manifest clears the remembered error";
  EXPECT_EQ(check(updater({server_->url("/no-url"), server_->url("/good")})), "2.0.0")
      << "a dynamic manifest without url is that endpoint's error, not the check's end";
  EXPECT_EQ(check(updater({server_->url("/no-url"), server_->url("/missing")})),
            "the `url` field was not set on the updater response");
  const std::string broken = check(updater({server_->url("/broken"), server_->url("/missing")}));
  EXPECT_NE(broken.find("parse error"), std::string::npos) << broken;
  EXPECT_NE(check(updater({refused})).find("Couldn't connect to server"), std::string::npos);
  // An updater with an empty endpoint list is refused when it is made, before any request.
  EXPECT_EQ(make_updater({{}, ""}, "1.1.6", "", "/tmp").error(),
            "Updater does not have any endpoints set.");
}

// A redirect to plain http is refused like a direct http URL. A certificate naming only
// releases.invalid fails host verification for 127.0.0.1. Because the handshake fails first, the
// server records no request.
TEST_F(Server, RefusesUntrustedCertificatesWrongHostsAndPlainHttp) {
  server_->set_routes({{kManifestPath, {{"body", static_manifest("2.0.0").dump()}}},
                       {"/to-http", {{"status", 302}, {"location", "http://127.0.0.1:1/x"}}}});
  const std::string untrusted = check(updater({server_->url(kManifestPath)}, ""));
  EXPECT_NE(untrusted.find("SSL"), std::string::npos) << untrusted;

  const std::string to_http = check(updater({server_->url("/to-http")}));
  EXPECT_NE(to_http.find("Protocol \"http\" not supported"), std::string::npos) << to_http;
  EXPECT_NE(check(updater({"http://127.0.0.1:1/x"})).find("Protocol \"http\" not supported"),
            std::string::npos);

  const test::TempDir other;
  const test::Pki wrong_host = test::make_pki(other.path() / "pki", "DNS:releases.invalid");
  const test::HttpsServer other_server(other.path(), wrong_host);
  other_server.set_routes({{kManifestPath, {{"body", static_manifest("2.0.0").dump()}}}});
  const std::string mismatch =
      check(updater({other_server.url(kManifestPath)}, wrong_host.ca_cert));
  EXPECT_NE(mismatch.find("SSL"), std::string::npos) << mismatch;
  EXPECT_TRUE(other_server.requests().empty());
}

TEST_F(Server, DownloadReportsProgressPerChunk) {
  const path package = dir_->path() / "package.bin";
  std::string bytes(1000, '\0');
  // Fills the 1000 bytes with i * 7 truncated to a byte, so a reordered or dropped chunk changes
  // the content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::write_file(package, bytes);
  // Progress is reported once per chunk only when Content-Length is known: 300, 300 and 400 give
  // 30, 60, 100, and 290 then 710 give 28, 100. Without a length, or when chunked, no progress is
  // reported at all.
  const struct {
    const char* name;
    json route;
    std::vector<std::uint32_t> progress;
  } cases[] = {
      {"300, 300 and 400 bytes", {{"chunks", {300, 300, 400}}}, {30, 60, 100}},
      {"290 bytes first", {{"chunks", {290, 710}}}, {28, 100}},
      {"no Content-Length", {{"chunks", {300, 700}}, {"length", "none"}}, {}},
      {"chunked", {{"chunks", {300, 700}}, {"chunked", true}}, {}},
  };
  for (const auto& c : cases) {
    json route = c.route;
    route["body_file"] = package.string();
    route["delay"] = 0.3;  // each chunk arrives on its own, even on a loaded machine
    server_->set_routes({{"/package", route}});
    std::vector<std::uint32_t> progress;
    auto downloaded = download_package(server_->url("/package"), pki_.ca_cert, {},
                                       [&](std::uint32_t p) { progress.push_back(p); });
    ASSERT_TRUE(downloaded.ok()) << c.name << ": " << downloaded.error();
    EXPECT_EQ(std::string(downloaded->begin(), downloaded->end()), bytes) << c.name;
    EXPECT_EQ(progress, c.progress) << c.name;
  }
  EXPECT_EQ(server_->requests().back()["accept"], "application/octet-stream");
}

TEST_F(Server, DownloadFailsOnAnErrorStatus) {
  server_->set_routes({{"/gone", {{"status", 410}, {"body", "gone"}}},
                       {"/odd", {{"status", 499}, {"body", "odd"}}}});
  // /missing has no route, so the server answers 404. The error carries the reason phrase, with a
  // placeholder for an unknown code like 499, and no progress is reported before it.
  for (const auto& [url, text] : {std::pair<std::string, std::string>{"/missing", "404 Not Found"},
                                  {"/gone", "410 Gone"},
                                  {"/odd", "499 <unknown status code>"}}) {
    int events = 0;
    auto downloaded =
        download_package(server_->url(url), pki_.ca_cert, {}, [&](std::uint32_t) { ++events; });
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "`Download request failed with status: " + text + "`");
    EXPECT_EQ(events, 0);
  }
}

TEST_F(Server, TransfersAreBoundedInSizeAndTime) {
  const path at_bound = dir_->path() / "at-bound.bin";
  const path over_bound = dir_->path() / "over-bound.bin";
  test::write_file(at_bound, std::string(1000, 'p'));
  test::write_file(over_bound, std::string(1001, 'p'));
  // The manifest may be at most 200 bytes, the package at most 1000, and a transfer may not stall
  // for more than 1 second.
  const TransferLimits limits{.manifest_bytes = 200, .package_bytes = 1000, .stall_seconds = 1};
  const std::string manifest = static_manifest("1.2.0").dump();
  ASSERT_LT(manifest.size(), 200u);
  // The notes alone are 200 characters, so this manifest is over the bound whether its length is
  // announced or only seen while the body is read.
  const std::string padded = json{{"version", "1.2.0"}, {"notes", std::string(200, 'n')}}.dump();
  const struct {
    const char* name;
    json manifest_route;
    std::string expected;
  } checks[] = {
      {"within the bound", {{"body", manifest}}, "1.2.0"},
      {"announced over the bound", {{"body", padded}}, "The update manifest is larger than the limit of 200 bytes"},
      {"sent over the bound", {{"body", padded}, {"chunked", true}},
       "The update manifest is larger than the limit of 200 bytes"},
      {"a server that never answers", {{"body", manifest}, {"stall", 30}}, "Timeout was reached"},
  };
  auto made = make_updater({{server_->url(kManifestPath)}, ""}, "1.1.6", pki_.ca_cert,
                           dir_->path() / "bundle", limits);
  ASSERT_TRUE(made.ok()) << made.error();
  for (const auto& c : checks) {
    server_->set_routes({{kManifestPath, c.manifest_route}});
    // Only the start of the message is matched, since timeout and limit messages may go on with
    // detail.
    EXPECT_TRUE(check(*made).starts_with(c.expected)) << c.name << ": " << check(*made);
  }

  // 1000 bytes passes, so the bound is inclusive. Routes without a body_file get the 1001-byte
  // file. A 30-second pause after 500 bytes trips the stall limit.
  const struct {
    const char* name;
    json route;
    std::string expected;  // "ok" or the start of the error
  } downloads[] = {
      {"exactly the bound", {{"body_file", at_bound.string()}}, "ok"},
      {"announced over the bound", {}, "The update package is larger than the limit of 1000 bytes"},
      {"without a length, over the bound", {{"length", "none"}},
       "The update package is larger than the limit of 1000 bytes"},
      {"chunked, over the bound", {{"chunked", true}},
       "The update package is larger than the limit of 1000 bytes"},
      {"a package that stops coming",
       {{"body_file", at_bound.string()}, {"chunks", {500, 500}}, {"delay", 30}},
       "Timeout was reached"},
  };
  for (const auto& c : downloads) {
    json route = c.route;
    if (!route.contains("body_file")) route["body_file"] = over_bound.string();
    server_->set_routes({{"/package", route}});
    auto downloaded = download_package(server_->url("/package"), pki_.ca_cert, limits, [](auto) {});
    const std::string outcome = downloaded.ok() ? "ok" : downloaded.error();
    EXPECT_TRUE(outcome.starts_with(c.expected)) << c.name << ": " << outcome;
  }
}

// Error pages count against the same bounds as answers, and every request has
// an overall deadline: an endless 404 or 500 body and a manifest trickled
// fast enough to escape the stall timer all end with a clear error in time.
TEST_F(Server, EndlessBodiesAndTrickledManifestsEndWithinTheirDeadlines) {
  // The stall limit is 30 seconds, so only the 2-second overall deadlines can end a trickle. 300
  // bytes every 0.1 seconds is 3 KB/s, enough data to keep the stall timer from firing.
  const TransferLimits limits{.manifest_bytes = 65536,
                              .package_bytes = 8192,
                              .stall_seconds = 30,
                              .manifest_deadline_seconds = 2,
                              .package_deadline_seconds = 2};
  const std::string block(1000, 'x');
  auto made = make_updater({{server_->url(kManifestPath)}, ""}, "1.1.6", pki_.ca_cert,
                           dir_->path() / "bundle", limits);
  ASSERT_TRUE(made.ok()) << made.error();
  const struct {
    const char* name;
    json route;
    std::string expected;
  } checks[] = {
      {"an endless 404", {{"status", 404}, {"body", block}, {"endless", true}, {"length", "none"}},
       std::string(kNoValidRelease)},
      {"a trickled manifest (3 KB/s)",
       {{"body", std::string(300, ' ')}, {"endless", true}, {"delay", 0.1}, {"length", "none"}},
       "The update manifest did not arrive within 2 seconds"},
  };
  for (const auto& c : checks) {
    server_->set_routes({{kManifestPath, c.route}});
    const auto started = std::chrono::steady_clock::now();
    const std::string outcome = check(*made);
    // Ten seconds is a ceiling well above the 2-second deadline. It shows the request ended, not
    // just that it failed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(outcome, c.expected) << c.name;
  }

  const struct {
    const char* name;
    json route;
    std::string expected;
  } downloads[] = {
      {"an endless 500", {{"status", 500}, {"body", block}, {"endless", true}, {"length", "none"}},
       "`Download request failed with status: 500 Internal Server Error`"},
      {"a trickled package",
       {{"body", std::string(300, 'p')}, {"endless", true}, {"delay", 0.1}, {"length", "none"}},
       "The update package did not arrive within 2 seconds"},
  };
  for (const auto& c : downloads) {
    server_->set_routes({{"/package", c.route}});
    const auto started = std::chrono::steady_clock::now();
    auto downloaded = download_package(server_->url("/package"), pki_.ca_cert, limits, [](auto) {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(downloaded.ok() ? "ok" : downloaded.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orveth::updater
