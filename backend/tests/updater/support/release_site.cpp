#include "support/release_site.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace orveth::test {

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Pki make_pki(const fs::path& dir, const std::string& subject_alt_names) {
  fs::create_directories(dir);
  Pki pki{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  write_file(dir / "server.ext", "subjectAltName=" + subject_alt_names +
                                     "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature"
                                     "\nextendedKeyUsage=serverAuth\n");
  run("openssl req -x509 " + ec + "-days 2 -subj '/CN=Orveth Test CA' -keyout " +
      quote(dir / "ca.key") + " -out " + quote(pki.ca_cert) +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req " + ec + "-subj '/CN=orveth test server' -keyout " + quote(pki.server_key) +
      " -out " + quote(dir / "server.csr"));
  run("openssl x509 -req -days 2 -in " + quote(dir / "server.csr") + " -CA " + quote(pki.ca_cert) +
      " -CAkey " + quote(dir / "ca.key") + " -CAcreateserial -extfile " +
      quote(dir / "server.ext") + " -out " + quote(pki.server_cert));
  return pki;
}

Signer::Signer(const fs::path& dir) : pub_(dir / "minisign.pub"), key_(dir / "minisign.key") {
  fs::create_directories(dir);
  run("minisign -G -W -p " + quote(pub_) + " -s " + quote(key_));
}

std::string Signer::pubkey_base64() const {
  return base64(read_file(pub_));
}

std::string Signer::sign_base64(const fs::path& file, bool legacy) const {
  const fs::path sig = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(key_) + " -m " +
      quote(file) + " -x " + quote(sig) + " </dev/null");
  return base64(read_file(sig));
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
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
  run("tar --sort=name -C " + quote(folder.parent_path()) + " -czf " + quote(archive) + " " +
      quote(folder.filename()));
}

HttpsServer::HttpsServer(const fs::path& dir, const Pki& pki)
    : routes_(dir / "routes.json"), log_(dir / "requests.jsonl") {
  set_routes(nlohmann::json::object());
  write_file(log_, "");
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const std::string script =
      std::string(ORVETH_SOURCE_DIR) + "/backend/tests/updater/https_server.py";
  std::vector<std::string> args = {"/usr/bin/python3",
                                   script,
                                   "--cert",
                                   pki.server_cert.string(),
                                   "--key",
                                   pki.server_key.string(),
                                   "--routes",
                                   routes_.string(),
                                   "--log",
                                   log_.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(out[0]);
    ADD_FAILURE() << "could not start the test server";
    return;
  }
  FILE* from_server = fdopen(out[0], "r");
  if (!from_server || std::fscanf(from_server, "%d", &port_) != 1) {
    ADD_FAILURE() << "the test server did not report its port";
  }
  if (from_server) std::fclose(from_server);
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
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
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace orveth::test
