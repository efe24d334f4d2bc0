#pragma once
// GIF files for the PDF writer: the first frame is decoded (through giflib) at its
// own size and re-encoded as a palette PNG, which is then embedded like any PNG.

#include <string_view>

#include "pdf/error.hpp"
#include "pdf/image_embed.hpp"
#include "pdf/image_png.hpp"

namespace kest::pdf {

// The first frame as palette indices with its colour table (local, else global);
// the transparent colour of its graphic control block gets alpha 0. Errors begin
// with "gif: ".
Result<IndexedImage> decodeGifFirstFrame(std::string_view file);

Result<EmbeddedImage> embedGif(std::string_view file);

}  // namespace kest::pdf
