// MD5 message digest (RFC 1321) as a class: Init, Update any number of times, Final, Digest.
#pragma once

#include <cstddef>
#include <cstdint>

class XMD5 {
 public:
  XMD5() {}  // fields are set by Init, which must come before the first Update
  virtual ~XMD5();

  void Init();
  void Update(const void* data, size_t length);
  void Final();
  const unsigned char* Digest();  // 16 bytes
  void Transform();

 private:
  unsigned char digest_[16];
  std::uint32_t digest_end_;  // zeroed by Digest
  unsigned char block_[64];
  std::uint32_t buffered_;    // bytes in block_ (0 to 63 between calls)
  std::uint32_t total_;       // bytes hashed so far (32 bits: less than 4 GiB per digest)
  std::uint32_t state_[4];
};
