// Signatures made by the real minisign tool, in its default (prehashed) and
// legacy modes, verified by our implementation.
#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include "lib/config.h"
#include "platform/updater/base64.h"
#include "support/release_site.h"

namespace orveth::updater {
namespace {

using test::base64;

// The temp dir, two signers with separate keys and a package file are made once and shared by
// every test in the suite. Teardown deletes the signers before the directory that holds their key
// files.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    signer_ = new test::Signer(dir_->path() / "key");
    other_signer_ = new test::Signer(dir_->path() / "other");
    data_ = dir_->path() / "package.tar.gz";
    test::write_file(data_, std::string(5000, 'x') + "package bytes");
  }
  static void TearDownTestSuite() {
    delete other_signer_;
    delete signer_;
    delete dir_;
  }

  // Presents the string's bytes to verify_minisign as a span of unsigned chars, without copying
  // them.
  static Status verify(const std::string& pubkey, const std::string& signature,
                       const std::string& bytes) {
    return verify_minisign(pubkey, signature,
                           {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::Signer* signer_ = nullptr;
  static inline test::Signer* other_signer_ = nullptr;
  static inline test::fs::path data_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  const std::string bytes = test::read_file(data_);
  // Signs the same file in both modes. The decoded signature's second line must start with a
  // different prefix in each mode, and both must verify against the same public key.
  for (const bool legacy : {false, true}) {
    const std::string signature = signer_->sign_base64(data_, legacy);
    const std::string text = *base64_decode(signature);
    EXPECT_NE(text.find(legacy ? "\nRW" : "\nRU"), std::string::npos)
        << "minisign wrote the " << (legacy ? "Ed" : "ED") << " algorithm";
    const Status verified = verify(signer_->pubkey_base64(), signature, bytes);
    EXPECT_TRUE(verified.ok()) << (verified.ok() ? "" : verified.error());
  }
}

TEST_F(Minisign, RefusesWrongKeysDataAndEncodings) {
  const std::string bytes = test::read_file(data_);
  const std::string pubkey = signer_->pubkey_base64();
  const std::string signature = signer_->sign_base64(data_);
  const std::string sig_text = *base64_decode(signature);
  // Splits the decoded signature text at each '\n' and keeps only text ended by a newline. The
  // four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = sig_text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(sig_text.substr(start, nl - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  std::string corrupted = bytes;
  // Flipping a single bit of byte 100 must be enough to make verification fail.
  corrupted[100] ^= 1;
  // Swaps in a new trusted comment but keeps both signature lines. The verification failure shows
  // the trusted comment is covered by the check, not just carried along.
  std::string other_comment =
      lines[0] + "\n" + lines[1] + "\ntrusted comment: forged\n" + lines[3] + "\n";
  // Decodes the signature line, changes its second byte and re-encodes it. The result is reported
  // as an unsupported algorithm, not as an encoding fault.
  std::string bad_algorithm_line = *base64_decode(lines[1]);
  bad_algorithm_line[1] = 'X';
  const std::string bad_algorithm =
      lines[0] + "\n" + base64(bad_algorithm_line) + "\n" + lines[2] + "\n" + lines[3] + "\n";

  // A key from another signer fails on the key ID before any signature math runs. '!' is symbol 33
  // at offset 4 of "c2ln!". A truncated file keeps only two lines, and the garbled case drops the
  // first four characters of the signature line.
  const struct {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"another key", other_signer_->pubkey_base64(), signature, bytes,
       std::string(kUnexpectedKeyId)},
      {"corrupted package", pubkey, signature, corrupted, std::string(kVerificationFailed)},
      {"forged trusted comment", pubkey, base64(other_comment), bytes,
       std::string(kVerificationFailed)},
      {"bad base64 signature", pubkey, "c2ln!", bytes, "Invalid symbol 33, offset 4."},
      {"bad base64 key", "a2V5", signature, bytes, std::string(kInvalidEncoding)},
      {"not UTF-8", pubkey, base64("\xff\xfe"), bytes,
       "Could not decode `//4=` from base64 into UTF-8 text: it must be the contents of the "
       "minisign signature file, as a string"},
      {"truncated signature file", pubkey, base64(lines[0] + "\n" + lines[1] + "\n"), bytes,
       std::string(kInvalidEncoding)},
      {"garbled signature line", pubkey,
       base64(lines[0] + "\n" + lines[1].substr(4) + "\n" + lines[2] + "\n" + lines[3] + "\n"),
       bytes, std::string(kInvalidEncoding)},
      {"unknown algorithm", pubkey, base64(bad_algorithm), bytes,
       std::string(kUnsupportedAlgorithm)},
  };
  for (const auto& c : cases) {
    const Status verified = verify(c.pubkey, c.signature, c.bytes);
    ASSERT_FALSE(verified.ok()) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

// The configured release key is base64 of a two-line public key file. 56 base64 characters decode
// to 56 × 3 / 4 = 42 bytes, the key line's fixed size.
TEST(ReleaseKey, IsAMinisignPublicKeyFileIn152Base64Characters) {
  const std::string pubkey = config::updater_settings().pubkey;
  ASSERT_EQ(pubkey.size(), 152u);
  auto text = base64_decode(pubkey);
  ASSERT_TRUE(text.ok());
  const std::size_t first_line_end = text->find('\n');
  ASSERT_NE(first_line_end, std::string::npos);
  EXPECT_TRUE(text->starts_with("untrusted comment: minisign public key "));
  const std::string key_line = text->substr(first_line_end + 1);
  ASSERT_EQ(key_line.size(), 57u) << "56 base64 characters and a line feed";
  auto key = base64_decode(key_line.substr(0, 56));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 42u);
  EXPECT_TRUE(key->starts_with("Ed"));
}

}  // namespace
}  // namespace orveth::updater
