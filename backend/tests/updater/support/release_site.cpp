/*
 * Builds the updater tests' fixtures by running real tools as child processes: openssl for a CA
 * and a server certificate it signs, minisign for a password-less key pair and signatures, GNU tar
 * for packages, and a Python HTTPS server. Tool output is read back from files, and keys and
 * signatures are turned into base64 by libsodium. HttpsServer shares two files with its script:
 * routes.json, which set_routes replaces whole, and requests.jsonl, whose JSON lines requests()
 * parses. The port comes from the server's first output line.
 */
#include "support/release_site.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orveth::test {

std::string base64(const std::string& bytes) {
  // ENCODED_LEN counts the NUL, so 3 input bytes give 5 here and 4 after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Pki make_pki(const fs::path& dir, const std::string& subject_alt_names) {
  fs::create_directories(dir);
  Pki pki{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  write_file(dir / "server.ext", "subjectAltName=" + subject_alt_names +
                                     "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature"
                                     "\nextendedKeyUsage=serverAuth\n");
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  // Puts the program path first and `more` right after the subcommand, so {"req", "-x509", …}
  // becomes openssl req <ec options> -x509 …; the key options must follow "req".
  const auto openssl = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin(), "/usr/bin/openssl");
    args.insert(args.begin() + 2, more.begin(), more.end());
    run(std::move(args));
  };
  // Self-signed CA valid for two days, with an unencrypted P-256 key (-nodes), marked as a CA that
  // may sign certificates.
  openssl({"req", "-x509", "-days", "2", "-subj", "/CN=Orveth Test CA", "-keyout", dir / "ca.key",
           "-out", pki.ca_cert, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"},
          ec);
  openssl({"req", "-subj", "/CN=orveth test server", "-keyout", pki.server_key, "-out",
           dir / "server.csr"},
          ec);
  // No key options: this signs the request with the CA key and applies server.ext, which carries
  // the subject alternative names the client checks.
  openssl(
      {"x509", "-req", "-days", "2", "-in", dir / "server.csr", "-CA", pki.ca_cert, "-CAkey",
       dir / "ca.key", "-CAcreateserial", "-extfile", dir / "server.ext", "-out", pki.server_cert},
      {});
  return pki;
}

Signer::Signer(const fs::path& dir) : pub_(dir / "minisign.pub"), key_(dir / "minisign.key") {
  fs::create_directories(dir);
  // -W makes the secret key without a password, so later signing needs no input.
  run({"/usr/bin/minisign", "-G", "-W", "-p", pub_, "-s", key_});
}

std::string Signer::pubkey_base64() const {
  return base64(read_file(pub_));
}

std::string Signer::sign_base64(const fs::path& file, bool legacy) const {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args = {"/usr/bin/minisign", "-S", "-s", key_, "-m", file, "-x", sig};
  // Inserted right after "-S", giving minisign -S -l -s key….
  if (legacy) args.insert(args.begin() + 2, "-l");
  run(std::move(args));
  return base64(read_file(sig));
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    // Symlinks are tested first because is_directory follows links, so a link to a folder would
    // otherwise be recorded as "dir".
    if (e.is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + read_file(e.path());
    }
  }
  return out;
}

void mark_bundle(const fs::path& folder) {
  write_file(folder / ".orveth-bundle", "app.orveth.desktop\n");
}

void make_tar_gz(const fs::path& folder, const fs::path& archive) {
  // Archiving from the parent with only the folder's name makes that name the archive's top level;
  // --sort=name keeps entry order independent of the directory listing.
  run({"/usr/bin/tar", "--sort=name", "-C", folder.parent_path(), "-czf", archive,
       folder.filename()});
}

HttpsServer::HttpsServer(const fs::path& dir, const Pki& pki)
    : routes_(dir / "routes.json"), log_(dir / "requests.jsonl") {
  // The routes file and an empty log exist before the server starts, so it never sees a missing
  // routes file and requests() starts from nothing.
  set_routes(nlohmann::json::object());
  write_file(log_, "");
  const std::string script =
      std::string(ORVETH_SOURCE_DIR) + "/backend/tests/updater/https_server.py";
  server_ = std::make_unique<Child>(std::vector<std::string>{
      "/usr/bin/python3", script, "--cert", pki.server_cert.string(), "--key",
      pki.server_key.string(), "--routes", routes_.string(), "--log", log_.string()});
  const std::optional<std::string> port = server_->next_line();
  // On failure the test only records a non-fatal failure and port_ stays 0, so url() then points
  // at port 0.
  if (!port || std::sscanf(port->c_str(), "%d", &port_) != 1) {
    ADD_FAILURE() << "the test server did not report its port: " << server_->errors();
  }
}

HttpsServer::~HttpsServer() {
  // The server is stopped and reaped before its files are destroyed.
  server_->signal(SIGTERM);
  server_->wait();
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::set_routes(const nlohmann::json& routes) const {
  // Written whole and renamed, so that the server never reads half a file.
  const fs::path next = routes_.string() + ".next";
  write_file(next, routes.dump());
  fs::rename(next, routes_);
}

std::vector<nlohmann::json> HttpsServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(log_));
  for (std::string line; std::getline(lines, line);) {
    // Blank lines, such as after the final newline, are skipped; any other non-JSON line makes
    // parse throw.
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace orveth::test
