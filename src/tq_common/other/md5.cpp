/*
 * Computes MD5 digests, either in steps or in one call through md5_digest. The steps share a
 * context and must run in order: md5_init, any number of md5_update calls, then md5_final.
 * md5_update passes full 64-byte blocks to md5_transform and keeps the remainder in the buffer;
 * md5_final pads through md5_update and writes out the state.
 */
#include "tq_common/other/md5.h"

#include <cstring>

namespace tq_common {
namespace other_helper {
namespace {

// T[i] = floor(abs(sin(i + 1)) * 2^32).
const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Shift amounts, four per round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n runs from 4 to 23 here; 0 would shift by 32, which is undefined.
std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembled byte by byte, so neither host byte order nor alignment matters.
std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void store_le32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// The buffer needs no clearing, because a zero total marks it as empty.
void md5_init(Md5Context* context) {
  context->total[0] = 0;
  context->total[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void md5_transform(Md5Context* context, const unsigned char block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);

  std::uint32_t a = context->state[0];
  std::uint32_t b = context->state[1];
  std::uint32_t c = context->state[2];
  std::uint32_t d = context->state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      // Each round reads all 16 words in its own order: i = 16, 17, 18 picks words 1, 6, 11.
      case 1: f = (b & d) | (c & ~d); k = (1 + 5 * i) % 16; break;
      case 2: f = b ^ c ^ d; k = (5 + 3 * i) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    // Must be computed before a is overwritten; unsigned addition wraps modulo 2^32 as MD5
    // requires.
    const std::uint32_t sum = a + f + x[k] + kSine[i];
    a = d;
    d = c;
    c = b;
    b = b + rotate_left(sum, kShift[round][i % 4]);
  }
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
}

void md5_update(Md5Context* context, const unsigned char* input, int length) {
  if (length < 1) return;
  std::uint32_t count = static_cast<std::uint32_t>(length);
  // The low six bits of the byte total are the fill level of the buffer, so it is stored nowhere
  // else.
  const std::uint32_t used = context->total[0] & 0x3F;
  context->total[0] += count;
  // A sum smaller than its addend has wrapped, so carry into the high word.
  if (context->total[0] < count) ++context->total[1];

  const std::uint32_t room = 64 - used;
  // With 60 bytes buffered and 10 arriving, 4 complete the block and 6 go to the start of the
  // buffer.
  if (used != 0 && count >= room) {
    std::memcpy(context->buffer + used, input, room);
    md5_transform(context, context->buffer);
    input += room;
    count -= room;
  } else if (used != 0) {
    std::memcpy(context->buffer + used, input, count);
    return;
  }
  for (; count >= 64; input += 64, count -= 64) md5_transform(context, input);
  if (count > 0) std::memcpy(context->buffer, input, count);
}

void md5_final(Md5Context* context, unsigned char digest[16]) {
  static const unsigned char kPadding[64] = {0x80};
  unsigned char bit_count[8];
  // Bytes times 8 gives bits; the top three bits of the low word move up. Read before padding,
  // since md5_update changes the total.
  const std::uint32_t high = (context->total[1] << 3) | (context->total[0] >> 29);
  const std::uint32_t low = context->total[0] << 3;
  store_le32(bit_count, low);
  store_le32(bit_count + 4, high);

  const std::uint32_t used = context->total[0] & 0x3F;
  // Fills up to 56 modulo 64, leaving 8 bytes for the length: 3 used gives 53, 56 used gives 64.
  // At least one byte is added, as the 0x80 marker needs.
  const std::uint32_t pad = used < 56 ? 56 - used : 120 - used;
  md5_update(context, kPadding, static_cast<int>(pad));
  md5_update(context, bit_count, 8);
  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, context->state[i]);
}

void md5_digest(const unsigned char* input, int length, unsigned char digest[16]) {
  Md5Context context;
  md5_init(&context);
  md5_update(&context, input, length);
  md5_final(&context, digest);
  // volatile keeps the compiler from dropping writes to a local that is about to vanish.
  volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(&context);
  for (size_t i = 0; i < sizeof(context); ++i) wipe[i] = 0;
}

}  // namespace other_helper
}  // namespace tq_common
