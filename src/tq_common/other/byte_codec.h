// Byte codecs: upper-case hex, RC4, scrambled text (RC4 then hex), Base64 decoding, MD5 as hex.
// No routine keeps state, takes a lock, throws for bad arguments or logs.
#pragma once

#include <cstddef>
#include <string>

namespace tq_common {
namespace other_helper {

// Two upper-case characters per byte, no terminator; encodes at most out_size/2 bytes.
// Returns the characters written; 0 when out or data is null.
int hex_encode(char* out, unsigned out_size, const unsigned char* data, unsigned length);
// Skips blanks in front of each pair; stops at the end of the input or of the room.
// Returns the bytes written; 0 when out or hex is null or length is 0.
int hex_decode(unsigned char* out, unsigned out_size, const char* hex, unsigned length);
// RC4 of length bytes into out (out may be in). Returns length, or 0 for bad arguments.
unsigned rc4_crypt(unsigned char* out, unsigned out_size, const unsigned char* in, unsigned length,
                   const unsigned char* key, unsigned key_length);
// RC4 then hex into out (room at least twice the length). Returns twice the length, or 0.
int rc4_hex_encrypt_to_buffer(char* out, unsigned out_size, const unsigned char* in,
                              unsigned length, const unsigned char* key, unsigned key_length);
// Hex then RC4 into out (room at least length/2). Returns the bytes produced, or 0.
int rc4_hex_decrypt_to_buffer(unsigned char* out, unsigned out_size, const char* hex,
                              unsigned length, const unsigned char* key, unsigned key_length);
std::string rc4_hex_encrypt(const char* data, int length, const char* key, int key_length);
// Returns exactly the bytes produced, zero bytes included; "" when nothing was produced.
std::string rc4_hex_decrypt(const char* hex, int length, const char* key, int key_length);
// Standard Base64 through OpenSSL's base64 filter; multi_line false reads one line without breaks.
std::string base64_decode(const std::string& text, bool multi_line);
// MD5 of the bytes up to the terminating zero as 32 upper-case hex digits.
std::string get_string_md5(const char* text);
// MD5 of the bytes as 32 upper-case hex digits into out, no terminator.
// Returns false and writes nothing when out or data is null or length is 0.
bool get_buffer_md5(char* out, const void* data, size_t length);

}  // namespace other_helper
}  // namespace tq_common
