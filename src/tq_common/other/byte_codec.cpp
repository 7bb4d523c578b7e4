/*
 * Converts bytes to and from text forms: hex, RC4 wrapped in hex, Base64 and MD5 digests. The
 * buffer routines do the work inside memory the caller provides, and the string versions size a
 * buffer, call them and trim the result to the count returned. Encryption runs RC4 first and hex
 * second, and decryption undoes the two in the opposite order. Bad arguments come back as 0, false
 * or an empty string, so a caller can't tell them from input that produced nothing.
 */
#include "tq_common/other/byte_codec.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "tq_common/other/md5.h"
#include "tq_common/other/xmd5.h"

namespace tq_common {
namespace other_helper {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Values of the characters '0' to 'f'; the non-digits of that span are 0.
const unsigned char kHexValues[55] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9,            // '0' - '9'
    0, 0, 0, 0, 0, 0, 0,                     // ':' - '@'
    10, 11, 12, 13, 14, 15,                  // 'A' - 'F'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 'G' - 'S'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 'T' - '`'
    10, 11, 12, 13, 14, 15};                 // 'a' - 'f'

// Characters outside the table's span decode as 0.
unsigned char hex_value(char c) {
  // The subtraction is unsigned, so a character below '0' wraps to a huge index and the single
  // comparison rejects both ends of the range; 'f' gives 54, the last entry.
  const unsigned index = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
  return index < sizeof(kHexValues) ? kHexValues[index] : 0;
}

}  // namespace

int hex_encode(char* out, unsigned out_size, const unsigned char* data, unsigned length) {
  if (out == nullptr || data == nullptr) return 0;
  // Halving the room instead of doubling the length keeps the comparison free of overflow. An odd
  // last character of room stays unused: room for 5 encodes 2 bytes.
  const unsigned count = length < out_size / 2 ? length : out_size / 2;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char byte = data[i];  // read before writing: out may lie over data's tail
    // The high half comes first: 0xAF becomes 'A' then 'F'.
    out[2 * i] = kHexDigits[byte >> 4];
    out[2 * i + 1] = kHexDigits[byte & 0x0F];
  }
  return static_cast<int>(2 * count);
}

int hex_decode(unsigned char* out, unsigned out_size, const char* hex, unsigned length) {
  if (out == nullptr || hex == nullptr || length == 0) return 0;
  const char* read = hex;
  const char* const read_end = hex + length;
  unsigned char* write = out;
  unsigned char* const write_end = out + out_size;
  while (read < read_end && write < write_end) {
    while (read < read_end && *read == ' ') ++read;
    // Blanks are skipped only in front of a pair. "12 3" yields 0x12 and drops the 3, while "1 2"
    // yields 0x10, because the blank inside the pair counts as 0.
    if (read_end - read < 2) break;  // trailing blanks or a lone last digit: no whole pair
    *write++ = static_cast<unsigned char>((hex_value(read[0]) << 4) | hex_value(read[1]));
    read += 2;
  }
  return static_cast<int>(write - out);
}

// XOR with the key stream is its own inverse, so this one routine both encrypts and decrypts. The
// state table is local, so each call restarts the stream from the key; data split over two calls
// gives a different result from one call.
unsigned rc4_crypt(unsigned char* out, unsigned out_size, const unsigned char* in, unsigned length,
                   const unsigned char* key, unsigned key_length) {
  if (out == nullptr || in == nullptr || key == nullptr) return 0;
  // Too little room is refused outright rather than filled in part, unlike in the hex routines.
  if (out_size == 0 || key_length == 0 || out_size < length) return 0;

  unsigned char s[256];
  for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // A short key repeats through the modulo, and key bytes past the first 256 have no effect. The
    // mask keeps j inside the table.
    j = (j + s[i] + key[i % key_length]) & 0xFF;
    const unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }

  unsigned x = 0;
  unsigned y = 0;
  for (unsigned n = 0; n < length; ++n) {
    x = (x + 1) & 0xFF;
    y = (y + s[x]) & 0xFF;
    const unsigned char t = s[x];
    s[x] = s[y];
    s[y] = t;
    // Input byte n is read before output byte n is written, which is what lets out and in be the
    // same buffer.
    out[n] = in[n] ^ s[(s[x] + s[y]) & 0xFF];
  }
  return length;
}

int rc4_hex_encrypt_to_buffer(char* out, unsigned out_size, const unsigned char* in,
                              unsigned length, const unsigned char* key, unsigned key_length) {
  if (out == nullptr || in == nullptr || key == nullptr) return 0;
  if (out_size == 0 || key_length == 0) return 0;
  // The ull factor makes the product 64-bit; in 32 bits a length of 0x80000000 would double to 0
  // and pass the check.
  if (out_size < 2ull * length) return 0;

  // Cipher bytes go to the tail of out; the hex then grows from the head without overtaking them.
  unsigned char* tail = reinterpret_cast<unsigned char*>(out) + (out_size - length);
  // With 3 bytes and room for 6, the cipher sits at offsets 3 to 5. Its bytes are read at 3, 4 and
  // 5 while the hex fills 0-1, 2-3 and 4-5, so none is overwritten before it is read.
  rc4_crypt(tail, length, in, length, key, key_length);
  return hex_encode(out, out_size, tail, length);
}

int rc4_hex_decrypt_to_buffer(unsigned char* out, unsigned out_size, const char* hex,
                              unsigned length, const unsigned char* key, unsigned key_length) {
  if (out == nullptr || hex == nullptr || key == nullptr) return 0;
  // Half the length is the most that can be decoded, since blanks only lower the count; 5
  // characters need room for 2 bytes.
  if (out_size == 0 || key_length == 0 || out_size < length / 2) return 0;

  const int decoded = hex_decode(out, out_size, hex, length);
  if (decoded <= 0) return 0;
  const unsigned count = static_cast<unsigned>(decoded);
  // Deciphers in place over the decoded bytes, so no second buffer is needed.
  rc4_crypt(out, count, out, count, key, key_length);
  return decoded;
}

std::string rc4_hex_encrypt(const char* data, int length, const char* key, int key_length) {
  if (data == nullptr || key == nullptr || length <= 0 || key_length <= 0) return "";
  // The doubled length must still fit the int that carries the count back.
  if (length > INT_MAX / 2) return "";
  std::string buffer(2 * static_cast<size_t>(length), '\0');
  const int written = rc4_hex_encrypt_to_buffer(
      &buffer[0], static_cast<unsigned>(buffer.size()), reinterpret_cast<const unsigned char*>(data),
      static_cast<unsigned>(length), reinterpret_cast<const unsigned char*>(key),
      static_cast<unsigned>(key_length));
  if (written <= 0) return "";
  buffer.resize(static_cast<size_t>(written));
  return buffer;
}

std::string rc4_hex_decrypt(const char* hex, int length, const char* key, int key_length) {
  if (hex == nullptr || key == nullptr || length <= 0 || key_length <= 0) return "";
  // One byte per hex character is at least twice what decoding needs; the resize below cuts off
  // the rest.
  std::string buffer(static_cast<size_t>(length), '\0');
  const int produced = rc4_hex_decrypt_to_buffer(
      reinterpret_cast<unsigned char*>(&buffer[0]), static_cast<unsigned>(buffer.size()), hex,
      static_cast<unsigned>(length), reinterpret_cast<const unsigned char*>(key),
      static_cast<unsigned>(key_length));
  if (produced <= 0) return "";
  buffer.resize(static_cast<size_t>(produced));
  return buffer;
}

std::string base64_decode(const std::string& text, bool multi_line) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return "";
  // Base64 turns 4 characters into at most 3 bytes, so the text's own size is enough room for one
  // read.
  std::string output(text.size(), '\0');

  BIO* chain = BIO_new(BIO_f_base64());
  if (chain == nullptr) return "";
  if (!multi_line) BIO_set_flags(chain, BIO_FLAGS_BASE64_NO_NL);
  // The memory BIO reads text's bytes where they lie, without a copy, so text has to stay
  // unchanged until the chain is freed.
  BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (source == nullptr) {
    BIO_free_all(chain);
    return "";
  }
  // Once pushed, the source belongs to the chain and BIO_free_all releases both; before this point
  // only the filter exists to free.
  chain = BIO_push(chain, source);

  const int count = BIO_read(chain, &output[0], static_cast<int>(output.size()));
  BIO_free_all(chain);
  output.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return output;
}

std::string get_string_md5(const char* text) {
  if (text == nullptr) return "";
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(INT_MAX)) return "";
  unsigned char digest[16];
  md5_digest(reinterpret_cast<const unsigned char*>(text), static_cast<int>(length), digest);
  char hex[32];
  const int written = hex_encode(hex, sizeof(hex), digest, sizeof(digest));
  // The hex has no terminating zero, so the string is built from the count.
  return std::string(hex, static_cast<size_t>(written));
}

bool get_buffer_md5(char* out, const void* data, size_t length) {
  if (out == nullptr || data == nullptr || length == 0) return false;
  XMD5 md5;
  md5.Init();
  md5.Update(data, length);
  md5.Final();
  // The caller must provide 32 characters of room, as out carries no size; 16 digest bytes fill
  // them exactly.
  return hex_encode(out, 32, md5.Digest(), 16) == 32;
}

}  // namespace other_helper
}  // namespace tq_common
