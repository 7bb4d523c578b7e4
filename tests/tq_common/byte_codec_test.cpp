/*
 * Checks the byte helpers: hex in both directions, RC4 on raw bytes and as hex text, Base64 and
 * MD5. Expected values come from fixed vectors, from a second call with other arguments or from a
 * round trip. Where bounds matter, inputs are copied to exact-size heap blocks and outputs are
 * prefilled with a marker, so that a step too far shows. Raw RC4 output is compared through
 * upper_hex, so those checks also depend on hex_encode.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "tq_common/other/byte_codec.h"

namespace oh = tq_common::other_helper;

namespace {

using Bytes = std::vector<unsigned char>;

// An exact-size heap copy without terminator, so that a read past its end is a real overread.
struct HeapText {
  // An empty string still gets a block of one byte, while size stays 0.
  explicit HeapText(const std::string& s) : size(s.size()), data(new char[s.size() ? s.size() : 1]) {
    std::memcpy(data.get(), s.data(), s.size());
  }
  unsigned size;
  std::unique_ptr<char[]> data;
};

// Views text as the unsigned bytes the raw routines take; nothing is copied, so the string must
// outlive the call.
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The buffer has exactly two digits per byte, so hex_encode has room for every pair and writes no
// terminator into the string. A short result would leave zero bytes in the text and fail the
// caller's comparison.
std::string upper_hex(const std::string& s) {
  std::string hex(2 * s.size(), '\0');
  oh::hex_encode(&hex[0], static_cast<unsigned>(hex.size()), u(s.data()), static_cast<unsigned>(s.size()));
  return hex;
}

// Works on ASCII letters alone, whatever the locale; digits pass through unchanged.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

// Room is used in whole pairs: 5 characters hold two pairs, so 4 are written and the fifth keeps
// its marker, and 1 character holds none.
TEST(HexEncode, WritesUpperCasePairsWithinTheRoom) {
  const unsigned char data[3] = {0x00, 0xAB, 0xFF};
  struct Case {
    unsigned out_size;
    int result;
    std::string written;
  } cases[] = {{6, 6, "00ABFF"}, {7, 6, "00ABFF"}, {5, 4, "00AB"}, {1, 0, ""}, {0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out_size);
    char out[8];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(oh::hex_encode(out, c.out_size, data, 3), c.result);
    EXPECT_EQ(std::string(out, c.written.size()), c.written);
    // The longest expected text has 6 characters, so this index stays inside the 8-byte buffer.
    EXPECT_EQ(out[c.written.size()], '#') << "no terminator, nothing beyond";
  }
  // A null output or input counts as nothing written, even with room for all three bytes.
  char out[8];
  EXPECT_EQ(oh::hex_encode(nullptr, 8, data, 3), 0);
  EXPECT_EQ(oh::hex_encode(out, 8, nullptr, 3), 0);
}

// The result is the number of bytes written, bounded by the pairs in the text and by out_size:
// "ABCD" with room for one byte gives AB alone. Blanks are skipped before the first digit only;
// after that the text is read strictly in pairs, so "a bC" splits into "a " and "bC".
TEST(HexDecode, DecodesPairsSkippingBlanksInFront) {
  struct Case {
    std::string hex;
    unsigned out_size;
    Bytes expected;
  } cases[] = {
      {"ab CD", 8, {0xAB, 0xCD}},
      {"aBcD", 8, {0xAB, 0xCD}},
      {"0123456789abcdefABCDEF", 16,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
      {"ABCD", 1, {0xAB}},
      {"   12 34", 8, {0x12, 0x34}},
      {"a bC", 8, {0xA0, 0xBC}},  // a blank inside a pair is its low digit, not skipped
      {"12  ", 8, {0x12}},     // trailing blanks leave no pair
      {"123", 8, {0x12}},      // a lone last digit is dropped
      {"  ", 8, {}},
      {"1", 8, {}},
      {"00ff00", 8, {0x00, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    HeapText hex(c.hex);
    // Allocated at exactly out_size, so that a byte written past the room lands outside the block.
    std::unique_ptr<unsigned char[]> out(new unsigned char[c.out_size]);
    const int n = oh::hex_decode(out.get(), c.out_size, hex.data.get(), hex.size);
    EXPECT_EQ(Bytes(out.get(), out.get() + n), c.expected);
  }
}

TEST(HexDecode, NonHexTextStaysInsideInputAndTable) {
  // Characters below '0', inside the span but not digits, above 'f', and with the high bit set.
  const std::string texts[] = {"/opt/karvo/karvolauncher.exe", "G:@`zZ~!", "\xff\x80\x01\x7f",
                               std::string("a\0b\0", 4), "xyz", " \xfe"};
  for (const std::string& text : texts) {
    HeapText hex(text);
    // Half the length, rounded down, is the most pairs the text can hold: three characters give
    // room for one byte.
    const unsigned room = hex.size / 2;
    std::unique_ptr<unsigned char[]> out(new unsigned char[room ? room : 1]);
    const int n = oh::hex_decode(out.get(), room, hex.data.get(), hex.size);
    EXPECT_GE(n, 0);
    EXPECT_LE(static_cast<unsigned>(n), room);
  }
  // Non-digits of the span and characters outside it decode as zero nibbles.
  unsigned char out[2];
  // 'G' counts as 0 and '1' as 1, which makes 0x01; 'z' and '~' both count as 0, which makes 0x00.
  ASSERT_EQ(oh::hex_decode(out, 2, "G1z~", 4), 2);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x00);
}

// Each call lacks one thing: input length, input, output or room. The first byte must still be 7
// at the end, so a refusal does not write before it returns.
TEST(HexDecode, RefusesMissingInput) {
  unsigned char out[4] = {7, 7, 7, 7};
  EXPECT_EQ(oh::hex_decode(out, 4, "AB", 0), 0);
  EXPECT_EQ(oh::hex_decode(out, 4, nullptr, 2), 0);
  EXPECT_EQ(oh::hex_decode(nullptr, 4, "AB", 2), 0);
  EXPECT_EQ(oh::hex_decode(out, 0, "AB", 2), 0);
  EXPECT_EQ(out[0], 7);
}

// Published RC4 test vectors.
TEST(Rc4, MatchesKnownVectorsAndWorksInPlace) {
  struct Case {
    std::string key, plain, cipher_hex;
  } cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
      // A key with bytes above 0x7F; cipher text from OpenSSL's RC4.
      {"\xc1\x09\x16\x39\x08\xeb\xe5\x1d\xeb\xb4\x62\x27\xc6\xcc\x8b\x37", "Attack at dawn",
       "C6422A73E39546F47E770C87C8B0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string out(c.plain.size(), '\0');
    // The return value is the number of bytes written, equal to the input length because RC4 is a
    // stream cipher without padding.
    EXPECT_EQ(oh::rc4_crypt(reinterpret_cast<unsigned char*>(&out[0]), static_cast<unsigned>(out.size()),
                            u(c.plain.data()), static_cast<unsigned>(c.plain.size()), u(c.key.data()),
                            static_cast<unsigned>(c.key.size())),
              c.plain.size());
    EXPECT_EQ(upper_hex(out), c.cipher_hex);

    // RC4 combines each byte with one key stream byte, so output may overwrite input as it goes.
    // The result must equal the one from separate buffers.
    std::string in_place = c.plain;
    unsigned char* p = reinterpret_cast<unsigned char*>(&in_place[0]);
    oh::rc4_crypt(p, static_cast<unsigned>(in_place.size()), p, static_cast<unsigned>(in_place.size()),
                  u(c.key.data()), static_cast<unsigned>(c.key.size()));
    EXPECT_EQ(in_place, out);

    // The hex form must give the same cipher bytes as the raw routine, in upper case.
    EXPECT_EQ(oh::rc4_hex_encrypt(c.plain.data(), static_cast<int>(c.plain.size()), c.key.data(),
                                  static_cast<int>(c.key.size())),
              c.cipher_hex);
  }
}

// RC4's key schedule takes 256 steps, one key byte per step, and repeats a shorter key. With 300
// bytes the last 44 are not reached, so the key cut to 256 bytes must give the same text.
TEST(Rc4, KeyBytesBeyondThe256thTakeNoPart) {
  std::string long_key(300, '\0');
  // The cast keeps the low eight bits: i = 20 gives 265, stored as 9. The key thus holds zero and
  // high bytes too.
  for (size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<char>(i * 13 + 5);
  const std::string cut_key = long_key.substr(0, 256);
  const std::string plain = "payload of a launch";
  const std::string with_long = oh::rc4_hex_encrypt(plain.data(), static_cast<int>(plain.size()),
                                                    long_key.data(), static_cast<int>(long_key.size()));
  EXPECT_EQ(with_long, oh::rc4_hex_encrypt(plain.data(), static_cast<int>(plain.size()), cut_key.data(),
                                           static_cast<int>(cut_key.size())));
}

// Each case breaks one condition: a missing buffer, no room, an empty key or, in the last, 3 bytes
// of room for 4 of input. The result is 0 rather than a partial encryption.
TEST(Rc4, RefusesBadArgumentsWithoutWriting) {
  const unsigned char in[4] = {1, 2, 3, 4};
  const unsigned char key[1] = {9};
  struct Case {
    bool out, in, key;
    unsigned out_size, key_length;
  } cases[] = {{false, true, true, 4, 1}, {true, false, true, 4, 1}, {true, true, false, 4, 1},
               {true, true, true, 0, 1},  {true, true, true, 4, 0},  {true, true, true, 3, 1}};
  for (const Case& c : cases) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(oh::rc4_crypt(c.out ? out : nullptr, c.out_size, c.in ? in : nullptr, 4,
                            c.key ? key : nullptr, c.key_length),
              0u);
    EXPECT_EQ(out[0], 0xEE);
  }
}

TEST(Scramble, RoundTripKeepsZeroBytesAndReadsLowerCase) {
  const std::string key = build_config::kPAYLOAD_KEY;
  // The lengths are given for the payloads with zero bytes, since a plain literal would end at the
  // first one.
  const std::string payloads[] = {std::string("\0", 1), std::string("a\0b\0\0c", 6),
                                  "{\"cmd\":\"update\",\"path\":\"/opt/karvo\"}", std::string(300, '\xff')};
  for (const std::string& payload : payloads) {
    const std::string hex = oh::rc4_hex_encrypt(payload.data(), static_cast<int>(payload.size()),
                                                key.data(), static_cast<int>(key.size()));
    // Two digits per byte. The loop stops here on a mismatch, because the decryption below would
    // start from a wrong text.
    ASSERT_EQ(hex.size(), 2 * payload.size());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // RC4 changes its state with each byte, so the second call matches only if the state is built
    // anew from the key.
    EXPECT_EQ(hex, oh::rc4_hex_encrypt(payload.data(), static_cast<int>(payload.size()), key.data(),
                                       static_cast<int>(key.size())))
        << "no state survives a call";

    // Encryption writes upper case, but decryption must read both cases to the same payload.
    for (const std::string& text : {hex, lower(hex)}) {
      HeapText exact(text);
      EXPECT_EQ(oh::rc4_hex_decrypt(exact.data.get(), static_cast<int>(exact.size), key.data(),
                                    static_cast<int>(key.size())),
                payload);
    }
  }
}

// Zero and negative lengths, an empty key and null data all end in an empty string instead of an
// error. A single hex digit does too, as it forms no pair.
TEST(Scramble, EmptyDataOrKeyGivesEmptyText) {
  EXPECT_EQ(oh::rc4_hex_encrypt("abc", 0, "k", 1), "");
  EXPECT_EQ(oh::rc4_hex_encrypt("abc", 3, "k", 0), "");
  EXPECT_EQ(oh::rc4_hex_encrypt(nullptr, 3, "k", 1), "");
  EXPECT_EQ(oh::rc4_hex_encrypt("abc", -1, "k", 1), "");
  EXPECT_EQ(oh::rc4_hex_decrypt("4142", 0, "k", 1), "");
  EXPECT_EQ(oh::rc4_hex_decrypt("4142", 4, "k", 0), "");
  EXPECT_EQ(oh::rc4_hex_decrypt("4", 1, "k", 1), "");
}

TEST(Scramble, BufferRoutinesCheckTheirRoom) {
  const unsigned char key[] = {'k', 'e', 'y'};
  const unsigned char in[] = {'P', 'l', 'a', 'i', 'n'};
  // Exactly twice the length: the hex overlaps the cipher bytes at the tail.
  char exact[10];
  ASSERT_EQ(oh::rc4_hex_encrypt_to_buffer(exact, 10, in, 5, key, 3), 10);
  char roomy[16];
  std::memset(roomy, '#', sizeof(roomy));
  // With 16 bytes of room the hex need not touch the end of the buffer, so comparing it with the
  // exact-size result shows that the overlap damages nothing.
  ASSERT_EQ(oh::rc4_hex_encrypt_to_buffer(roomy, 16, in, 5, key, 3), 10);
  EXPECT_EQ(std::string(exact, 10), std::string(roomy, 10));
  EXPECT_EQ(std::string(exact, 10), oh::rc4_hex_encrypt("Plain", 5, "key", 3));

  char small[9];
  // One byte short of the 10 needed gives 0. Unlike hex_encode, which writes the pairs that fit,
  // this routine works on all of the input or on none.
  EXPECT_EQ(oh::rc4_hex_encrypt_to_buffer(small, 9, in, 5, key, 3), 0);
  EXPECT_EQ(oh::rc4_hex_encrypt_to_buffer(nullptr, 10, in, 5, key, 3), 0);
  EXPECT_EQ(oh::rc4_hex_encrypt_to_buffer(exact, 10, in, 5, key, 0), 0);

  unsigned char plain[5];
  // Decryption is equally strict: 10 digits make 5 bytes, so room for 4 is refused. exact must
  // still hold the cipher text here, which means the refused call with an empty key left it alone.
  EXPECT_EQ(oh::rc4_hex_decrypt_to_buffer(plain, 4, exact, 10, key, 3), 0);
  ASSERT_EQ(oh::rc4_hex_decrypt_to_buffer(plain, 5, exact, 10, key, 3), 5);
  EXPECT_EQ(std::memcmp(plain, in, 5), 0);
  EXPECT_EQ(oh::rc4_hex_decrypt_to_buffer(plain, 5, exact, 10, nullptr, 3), 0);
}

// A normal start hands the decrypter the executable's path: bytes of no meaning, nothing else.
TEST(Scramble, DecryptOfNonHexTextStaysInsideTheInput) {
  const std::string key = build_config::kPAYLOAD_KEY;
  const std::string texts[] = {"/opt/karvo/karvolauncher.exe", "C:\\Karvo\\karvolauncher.exe ",
                               "x", "--data=zz", "\xe4\xb8\xad\xe6\x96\x87"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    HeapText exact(text);
    const std::string result = oh::rc4_hex_decrypt(exact.data.get(), static_cast<int>(exact.size),
                                                    key.data(), static_cast<int>(key.size()));
    // Two characters give at most one byte; the content is left open because these texts are not
    // cipher text.
    EXPECT_LE(result.size(), text.size() / 2);
  }
}

// The flag is true for the text that ends in a newline and false for the texts on a single line.
TEST(Base64Decode, DecodesStandardText) {
  EXPECT_EQ(oh::base64_decode("", false), "");
  EXPECT_EQ(oh::base64_decode("SGVsbG8sIHdvcmxkIQ==", false), "Hello, world!");
  // "AAEC" gives 00 01 02 and "/w==" gives FF. The expected string needs its length of 4 because
  // it starts with a zero byte.
  EXPECT_EQ(oh::base64_decode("AAEC/w==", false), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(oh::base64_decode("SGVsbG8sIHdvcmxkIQ==\n", true), "Hello, world!");
  // A long one-line text, beyond the filter's 64-column lines.
  const std::string long_text =
      "S2Fydm8gbGF1bmNoZXIgY29uZmlndXJhdGlvbiB0ZXh0IHRoYXQgaXMgbG9uZ2VyIHRoYW4gc2l4dHktZm91ciBjaGFyYWN0ZXJz";
  EXPECT_EQ(oh::base64_decode(long_text, false),
            "Karvo launcher configuration text that is longer than sixty-four characters");
}

// The two routines differ on empty input: get_string_md5 gives the digest of zero bytes for "" and
// an empty string for null, while get_buffer_md5 refuses a length of 0.
TEST(Md5Hex, StringAndBufferDigests) {
  EXPECT_EQ(oh::get_string_md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(oh::get_string_md5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(oh::get_string_md5(nullptr), "");

  // The digest takes 32 characters; the 33rd byte is there to show a terminator if one were
  // written.
  char out[33];
  std::memset(out, '#', sizeof(out));
  ASSERT_TRUE(oh::get_buffer_md5(out, "abc", 3));
  EXPECT_EQ(std::string(out, 32), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(out[32], '#') << "no terminator";

  // One buffer serves the refused calls and is compared whole at the end, so a write by either
  // call that receives it would show.
  char untouched[33];
  std::memset(untouched, '#', sizeof(untouched));
  EXPECT_FALSE(oh::get_buffer_md5(untouched, "abc", 0));
  EXPECT_FALSE(oh::get_buffer_md5(untouched, nullptr, 3));
  EXPECT_FALSE(oh::get_buffer_md5(nullptr, "abc", 3));
  EXPECT_EQ(std::string(untouched, 33), std::string(33, '#'));
}
