/*
 * Builds the request body in a chain: events become a JSON array, then gzip, then Base64, then
 * percent-encoded form text. A zlib failure surfaces as std::runtime_error, which callers have to
 * catch.
 */
#include "sensors_analytics/collector_form.h"

#include <zlib.h>

#include <openssl/evp.h>

#include <stdexcept>

#include "sensors_analytics/compact_json.h"

namespace sensors_analytics {

namespace {

// RAII for a zlib deflate stream.
class Deflater {
 public:
  Deflater() {
    // 15 window bits + 16: a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  // A copy would make two destructors end the same stream.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream* get() { return &stream_; }

 private:
  // Zeroed so that zlib sees null allocator hooks and uses its default ones.
  z_stream stream_{};
};

}  // namespace

std::string Gzip(const std::string& bytes) {
  Deflater deflater;
  z_stream* stream = deflater.get();
  // The single Z_FINISH call below completes only if the whole result fits, so the buffer is sized
  // for the worst case first.
  std::string out(deflateBound(stream, bytes.size()) + 32, '\0');
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream->avail_in = static_cast<uInt>(bytes.size());
  stream->next_out = reinterpret_cast<Bytef*>(out.data());
  stream->avail_out = static_cast<uInt>(out.size());
  if (deflate(stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream->total_out);
  return out;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes: 5
  // bytes need 8 + 1. The resize then drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  out.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return out;
}

std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. The Base64 plus sign
  // becomes %2B, as a bare one would be read as a space.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string CollectorForm(const std::deque<Json::Value>& events) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& event : events) array.append(event);
  return "data_list=" + FormEncode(Base64Encode(Gzip(CompactJson(array)))) + "&gzip=1";
}

}  // namespace sensors_analytics
