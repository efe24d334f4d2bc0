#pragma once
// The fuzz entry points: each takes arbitrary bytes and must return without a crash, a
// hang, a leak or unbounded memory, whatever the bytes. libFuzzer drives each through a
// small main of its own (entry.cpp); the unit tests replay the saved regressions through
// the same functions, so every input that once failed keeps being tried.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kest::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
  std::string_view name;  // also the folder of its regressions and the name of its binary
  Target run;
};

// The JPEG header reader (markers up to the frame header).
int jpegHeader(const std::uint8_t* data, std::size_t size);
// The PNG header reader (signature, IHDR, PLTE).
int pngHeader(const std::uint8_t* data, std::size_t size);
// The GIF reader's opening (screen descriptor, colour tables, up to the first frame).
int gifHeader(const std::uint8_t* data, std::size_t size);
// The whole embedding of one image file, as img2pdf does it: recognition, the reader of its
// kind, and the image's streams (alpha split and recompression, GIF decoding) read to the end.
int embedImage(const std::uint8_t* data, std::size_t size);
// The engine on arbitrary bytes taken as a PDF file: read, merged after a small sound PDF,
// and split by one page and by bookmarks into a scratch folder.
int engine(const std::uint8_t* data, std::size_t size);
// Split's file names for bookmark titles (one a line, as the raw bytes of PDF text
// strings): every name must keep the rules of a file name on every system.
int splitNames(const std::uint8_t* data, std::size_t size);

// Every target, by name.
inline constexpr NamedTarget kTargets[] = {
    {"jpeg_header", jpegHeader}, {"png_header", pngHeader}, {"gif_header", gifHeader},
    {"embed_image", embedImage}, {"engine", engine},        {"split_names", splitNames},
};

}  // namespace kest::fuzz
