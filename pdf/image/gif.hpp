#pragma once
// GIF files for the PDF writer: the first frame is decoded (through giflib) at its
// own size and re-encoded as a palette PNG, which is then embedded like any PNG.

#include <string_view>

#include "base/error.hpp"
#include "pdf/image/embed.hpp"
#include "pdf/image/png.hpp"

namespace kest::pdf::image {

// The first frame as palette indices with its colour table (local, else global);
// the transparent colour of its graphic control block gets alpha 0. Errors begin
// with "gif: ".
base::Result<IndexedImage> decodeGifFirstFrame(std::string_view file);

base::Result<EmbeddedImage> embedGif(std::string_view file);

}  // namespace kest::pdf::image
