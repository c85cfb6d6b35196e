// Fixtures for the updater tests, all made at test time by real peers: a
// certificate authority and server certificates from
// `openssl`, minisign keys and signatures from `minisign`, gzip-compressed tar
// packages from GNU `tar`, and a loopback HTTPS server (https_server.py).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/test_support.h"

namespace orveth::test {

// Standard base64 (with padding) of `bytes`, by libsodium.
std::string base64(const std::string& bytes);

// A certificate authority and server certificates signed by it.
struct Pki {
  fs::path ca_cert;
  fs::path server_cert;
  fs::path server_key;
};
// `subject_alt_names` in openssl's form, e.g. "IP:127.0.0.1,DNS:localhost".
Pki make_pki(const fs::path& dir, const std::string& subject_alt_names);

// A minisign key pair made without a password.
class Signer {
 public:
  explicit Signer(const fs::path& dir);
  // Base64 of the public-key file, as the updater settings hold it.
  std::string pubkey_base64() const;
  // Base64 of the signature file of `file`; `legacy` signs the bytes instead of their hash.
  std::string sign_base64(const fs::path& file, bool legacy = false) const;

 private:
  fs::path pub_;
  fs::path key_;
};

// Every path below `root` with its kind and contents ("dir", "file:…",
// "link:target").
std::map<std::string, std::string> snapshot(const fs::path& root);

// Writes Orveth's bundle marker into `folder` (created when missing).
void mark_bundle(const fs::path& folder);

// Packs `folder` (its name becomes the top-level folder) with GNU tar, entries
// sorted by name.
void make_tar_gz(const fs::path& folder, const fs::path& archive);

class HttpsServer {
 public:
  HttpsServer(const fs::path& dir, const Pki& pki);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const;
  void set_routes(const nlohmann::json& routes) const;
  // One object per request served: path, accept, user_agent.
  std::vector<nlohmann::json> requests() const;

 private:
  fs::path routes_;
  fs::path log_;
  std::unique_ptr<Child> server_;
  int port_ = 0;
};

// A loopback release server with its own certificate authority and a
// release-signing key, made in one temporary folder.
struct ReleaseSite {
  TempDir dir;
  Pki pki = make_pki(dir.path() / "pki", "IP:127.0.0.1,DNS:localhost");
  HttpsServer server{dir.path(), pki};
  Signer signer{dir.path() / "key"};
};

}  // namespace orveth::test
