/*
 * Computes a 16-byte MD5 digest from data that may arrive in pieces of any size. Update gathers
 * bytes in a 64-byte block and runs Transform whenever it is full, which folds the block into four
 * state words. Final adds the padding and the message length, and Digest writes the state out as
 * bytes. The calls depend on that order, and a new message has to begin with Init again. An object
 * keeps its progress in its own fields, so threads must not share one without a lock.
 */
#include "tq_common/other/xmd5.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, as a shift by 32 would be undefined; the steps use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. With x 0xF0, y 0xAA and
// z 0x55 the result is 0xA5.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// The same kind of choice with z as the selector between x and y.
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Overwrites its first argument with the new value. Callers rotate the variable names from step to
// step instead of moving the values, so the argument order in each line matters.
#define XMD5_STEP(f, a, b, c, d, xk, s, t) \
  (a) = (b) + rotl((a) + f((b), (c), (d)) + (xk) + (t), (s))

}  // namespace

XMD5::~XMD5() {}

void XMD5::Init() {
  std::memset(block_, 0, sizeof(block_));
  buffered_ = 0;
  total_ = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

// Works in three stages: top up the open block, hash whole blocks, keep the rest. With 60 bytes
// buffered and 100 arriving, 4 fill the block, 64 are hashed directly and 32 stay, so buffered_
// ends at 32 and total_ has grown by 100.
void XMD5::Update(const void* data, size_t length) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  size_t take = 64 - buffered_;
  if (take > length) take = length;
  // memcpy must not get a null pointer even for zero bytes, so the test allows an empty update
  // with null data.
  if (take > 0) std::memcpy(block_ + buffered_, in, take);
  buffered_ += static_cast<std::uint32_t>(take);
  total_ += static_cast<std::uint32_t>(take);
  in += take;
  length -= take;
  // The block is still open and the input is used up; buffered_ and total_ are already right.
  if (buffered_ < 64) return;
  Transform();

  for (; length >= 64; in += 64, length -= 64) {
    // Transform reads its input from block_, so whole blocks are copied there too.
    std::memcpy(block_, in, 64);
    total_ += 64;
    Transform();
  }
  if (length > 0) std::memcpy(block_, in, length);
  // Assigned and not added, because the full block before it has been consumed. It becomes 0 when
  // the input ended on a block boundary.
  buffered_ = static_cast<std::uint32_t>(length);
  total_ += static_cast<std::uint32_t>(length);
}

void XMD5::Final() {
  block_[buffered_] = 0x80;
  // The marker byte and the 8 length bytes must fit behind the data, which works up to 55 buffered
  // bytes (55 + 1 + 8 = 64). From 56 on, this block is filled with zeros and hashed, and the
  // length goes into an extra one.
  if (buffered_ > 55) {
    std::memset(block_ + buffered_ + 1, 0, 63 - buffered_);
    Transform();
    std::memset(block_, 0, 56);
  } else {
    std::memset(block_ + buffered_ + 1, 0, 55 - buffered_);
  }
  // Widened before multiplying, since the bit count exceeds 32 bits from 512 MiB on. For the 3
  // bytes "abc" it is 24, so block_[56] is 0x18 and the other seven length bytes are 0.
  const std::uint64_t bits = static_cast<std::uint64_t>(total_) * 8;
  for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Transform();
}

// Writes the state words low byte first. The pointer leads into this object, so the bytes must be
// copied if they are to outlive it or the next Digest call.
const unsigned char* XMD5::Digest() {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest_[4 * i + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
  }
  digest_end_ = 0;
  return digest_;
}

void XMD5::Transform() {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    const unsigned char* p = block_ + 4 * i;
    // Built from single bytes, so the result does not depend on the machine's byte order or on
    // alignment.
    x[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  // Works on copies, because the old state is needed once more at the end.
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  // Round 1.
  XMD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  XMD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  XMD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  XMD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  XMD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  XMD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  XMD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  XMD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  XMD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  XMD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  XMD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  XMD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  XMD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  XMD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  XMD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  XMD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2.
  XMD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  // Round 2 takes the words in steps of 5 modulo 16, starting at 1: 1, 6, 11, 0, 5 and so on.
  XMD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  XMD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  XMD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  XMD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  XMD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  XMD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  XMD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  XMD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  XMD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  XMD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  XMD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  XMD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  XMD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  XMD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  XMD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3.
  XMD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  // Round 3 starts at word 5 and moves by 3 modulo 16.
  XMD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  XMD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  XMD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  XMD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  XMD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  XMD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  XMD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  XMD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  XMD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  XMD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  XMD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  XMD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  XMD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  XMD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  XMD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4.
  XMD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  // Round 4 starts at word 0 and moves by 7 modulo 16.
  XMD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  XMD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  XMD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  XMD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  XMD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  XMD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  XMD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  XMD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  XMD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  XMD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  XMD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  XMD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  XMD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  XMD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  XMD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  // Added to the old state modulo 2^32 and not assigned; this links the block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}
