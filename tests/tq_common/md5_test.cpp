/*
 * Checks two MD5 implementations, the md5_* functions around Md5Context and the XMD5 class,
 * against known digests and OpenSSL. The helpers feed input through one implementation in a single
 * call or in pieces and return the digest as upper-case hex text, so the tests compare plain
 * strings. The rest covers what digests alone would not show: empty updates, the carry of the byte
 * count and the reuse of an XMD5 object.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tq_common/other/byte_codec.h"
#include "tq_common/other/md5.h"
#include "tq_common/other/xmd5.h"

namespace oh = tq_common::other_helper;

namespace {

// Sixteen digest bytes fill the 32 characters exactly, leaving no room for a terminator, so the
// string is built with an explicit length.
std::string to_hex(const unsigned char* digest) {
  char hex[32];
  oh::hex_encode(hex, sizeof(hex), digest, 16);
  return std::string(hex, sizeof(hex));
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The pieces decide where one md5_update call ends and the next begins, which lets the callers
// place a boundary at any byte.
std::string context_md5(const std::vector<std::string>& pieces) {
  oh::Md5Context context;
  oh::md5_init(&context);
  for (const std::string& piece : pieces) {
    oh::md5_update(&context, bytes(piece), static_cast<int>(piece.size()));
  }
  unsigned char digest[16];
  oh::md5_final(&context, digest);
  return to_hex(digest);
}

std::string xmd5(const std::vector<std::string>& pieces) {
  XMD5 md5;
  md5.Init();
  for (const std::string& piece : pieces) md5.Update(piece.data(), piece.size());
  md5.Final();
  return to_hex(md5.Digest());
}

std::string one_shot_md5(const std::string& s) {
  unsigned char digest[16];
  oh::md5_digest(bytes(s), static_cast<int>(s.size()), digest);
  return to_hex(digest);
}

// Reference digest from the crypto library.
std::string evp_md5(const std::string& s) {
  // The buffer has room for OpenSSL's largest digest; MD5 fills the first 16 bytes, which are what
  // to_hex reads.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(s.data(), s.size(), digest, &size, EVP_md5(), nullptr);
  return to_hex(digest);
}

struct Vector {
  std::string input;
  std::string digest;
};

// RFC 1321, appendix A.5.
const Vector kRfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

}  // namespace

TEST(Md5, BothImplementationsReproduceTheRfcSuite) {
  for (const Vector& v : kRfcSuite) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(one_shot_md5(v.input), v.digest);
    EXPECT_EQ(context_md5({v.input}), v.digest);
    EXPECT_EQ(xmd5({v.input}), v.digest);
  }
}

TEST(Md5, SplitInputGivesTheWholeDigest) {
  for (const Vector& v : kRfcSuite) {
    // Both ends are included, so the first or the last piece may be empty: "abc" is cut in four
    // ways, from "" + "abc" to "abc" + "".
    for (size_t cut = 0; cut <= v.input.size(); ++cut) {
      SCOPED_TRACE(v.input + " cut at " + std::to_string(cut));
      const std::vector<std::string> pieces = {v.input.substr(0, cut), v.input.substr(cut)};
      EXPECT_EQ(context_md5(pieces), v.digest);
      EXPECT_EQ(xmd5(pieces), v.digest);
    }
  }
}

// Every padding case: 55 bytes fit one block, 56 to 63 need a second one, and block multiples.
TEST(Md5, EveryLengthAroundTheBlockEdgesMatchesTheReference) {
  std::string input;
  for (int length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    const std::string expected = evp_md5(input);
    EXPECT_EQ(one_shot_md5(input), expected);
    EXPECT_EQ(xmd5({input}), expected);
    std::vector<std::string> single_bytes;
    for (char c : input) single_bytes.push_back(std::string(1, c));
    EXPECT_EQ(context_md5(single_bytes), expected);
    EXPECT_EQ(xmd5(single_bytes), expected);
    // Appending comes last, so the checks above see exactly length bytes. The value wraps at 256:
    // length 7 gives 270, stored as 14.
    input.push_back(static_cast<char>(length * 37 + 11));
  }
}

TEST(Md5, UpdateWithoutBytesChangesNothing) {
  oh::Md5Context before;
  // The memcmp below compares the whole struct, so bytes that md5_init may leave unset need a
  // known value first.
  std::memset(&before, 0, sizeof(before));
  oh::md5_init(&before);
  const unsigned char data[3] = {1, 2, 3};
  oh::md5_update(&before, data, 3);
  oh::Md5Context after = before;
  oh::md5_update(&after, data, 0);
  oh::md5_update(&after, data, -5);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);

  EXPECT_EQ(xmd5({"ab", "", "", "c", ""}), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, ByteCountCarriesIntoTheHighWord) {
  oh::Md5Context context;
  oh::md5_init(&context);
  // Starts 16 bytes short of the wrap: adding 32 to 0xFFFFFFF0 gives 0x100000010, which is 0x10 in
  // the low word and 1 in the high word.
  context.total[0] = 0xFFFFFFF0u;
  const unsigned char data[32] = {0};
  oh::md5_update(&context, data, 32);
  EXPECT_EQ(context.total[0], 0x10u);
  EXPECT_EQ(context.total[1], 1u);
}

TEST(Xmd5, HundredBytesAtOnceEqualsOneAtATime) {
  std::string data;
  // One hundred bytes make one full 64-byte block and 36 bytes left over, so both the direct and
  // the buffered path are used.
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>(i * 7));
  std::vector<std::string> single_bytes;
  for (char c : data) single_bytes.push_back(std::string(1, c));
  EXPECT_EQ(xmd5({data}), xmd5(single_bytes));
  EXPECT_EQ(xmd5({data}), evp_md5(data));
}

// Init after Final must drop the earlier state, or "garbage" would leak into the digest of "abc".
TEST(Xmd5, InitStartsAFreshDigest) {
  XMD5 md5;
  md5.Init();
  md5.Update("garbage", 7);
  md5.Final();
  md5.Init();
  md5.Update("abc", 3);
  md5.Final();
  EXPECT_EQ(to_hex(md5.Digest()), "900150983CD24FB0D6963F7D28E17F72");
}
