// MD5 message digest (RFC 1321) over a context record, with a one-shot routine.
#pragma once

#include <cstdint>

namespace tq_common {
namespace other_helper {

struct Md5Context {
  std::uint32_t total[2];        // bytes hashed so far, low word first (64 bits in all)
  std::uint32_t state[4];        // A, B, C, D
  unsigned char buffer[64];      // partial block not yet processed
  unsigned char inner_pad[64];   // room for HMAC pads; unused here
  unsigned char outer_pad[64];
};

void md5_init(Md5Context* context);
// Does nothing when length is below 1.
void md5_update(Md5Context* context, const unsigned char* input, int length);
void md5_final(Md5Context* context, unsigned char digest[16]);
void md5_transform(Md5Context* context, const unsigned char block[64]);
// One-shot digest; the work context is wiped afterwards.
void md5_digest(const unsigned char* input, int length, unsigned char digest[16]);

}  // namespace other_helper
}  // namespace tq_common
