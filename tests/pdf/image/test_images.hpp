#pragma once
// Small builders for the image reader tests: PNG chunks and files, JPEG segments; an
// image file held in memory, planned and embedded as img2pdf does a file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/image/embed.hpp"
#include "pdf/image/source.hpp"
#include "pdf/image/stream.hpp"
#include "base/deflate.hpp"

namespace kest::testutil {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// One chunk with a correct checksum.
inline std::string pngChunk(std::string_view type, std::string_view data) {
  std::string typeAndData = std::string(type) + std::string(data);
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + typeAndData + be32(static_cast<std::uint32_t>(crc));
}

inline std::string ihdrData(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0,
                            int compression = 0, int filter = 0) {
  return be32(width) + be32(height) +
         std::string{static_cast<char>(depth), static_cast<char>(colorType), static_cast<char>(compression),
                     static_cast<char>(filter), static_cast<char>(interlace)};
}

inline const std::string kSignature{"\x89PNG\r\n\x1a\n", 8};

// Signature, IHDR, then the given chunks as they are.
inline std::string pngFile(const std::string& ihdr, std::initializer_list<std::string> chunks) {
  std::string file = kSignature + pngChunk("IHDR", ihdr);
  for (const auto& c : chunks) file += c;
  return file;
}

inline std::string zlib(std::string_view data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// A JPEG segment: marker and length-prefixed data.
inline std::string jpegSegment(unsigned char marker, std::string_view data) {
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<unsigned>(data.size() + 2)) +
         std::string(data);
}

// An image file in memory, planned and embedded: `result` is what img2pdf would put on a
// page. Its streams read from the bytes kept here, so they live as long as this object.
class EmbeddedBytes {
 public:
  explicit EmbeddedBytes(std::string file)
      : bytes_(std::make_unique<std::string>(std::move(file))),
        source_(std::make_unique<pdf::image::ImageSource>(*bytes_)) {
    auto plan = pdf::image::planImage(*source_);
    if (plan) {
      result = pdf::image::embedImage(*source_, *plan, "");
    } else {
      result = std::unexpected(plan.error());
    }
  }
  base::Result<pdf::image::EmbeddedImage> result = std::unexpected(base::Error("not embedded"));

 private:
  std::unique_ptr<std::string> bytes_;
  std::unique_ptr<pdf::image::ImageSource> source_;
};

// zlib data inflated whole; the stream must end.
inline std::string inflated(std::string_view data) {
  std::string out;
  auto inflater = base::makeZlibInflater([&out](std::string_view piece) -> base::Result<> {
    out.append(piece);
    return {};
  });
  EXPECT_TRUE(inflater->write(data).has_value());
  EXPECT_TRUE(inflater->ended());
  return out;
}

// A stream's bytes, written out.
inline std::string bytesOf(const pdf::image::StreamData& data) {
  base::StringSink sink;
  auto written = data.writeTo(sink);
  EXPECT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(sink.bytes().size(), data.length());
  return sink.bytes();
}

}  // namespace kest::testutil
