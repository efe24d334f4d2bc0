#include "pdf/image/document.hpp"

#include "base/file_input.hpp"
#include "base/file_output.hpp"
#include "pdf/image/zlib.hpp"

namespace kest::pdf::image {

namespace {

constexpr std::string_view kHeader = "%PDF-1.7\n%\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n\n";

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// Page dimensions are whole points, written with two decimals.
std::string points(int value) { return std::to_string(value) + ".00"; }

// An object as it is written: number, " 0 obj", its body, "endobj" and an empty line.
std::string object(int number, std::string_view body) {
  return std::to_string(number) + " 0 obj\n" + std::string(body) + "endobj\n\n";
}

// A stream object as three pieces: head, data, tail.
std::string streamHead(int number, const std::string& dictionary, std::size_t length) {
  return std::to_string(number) + " 0 obj\n<< " + (dictionary.empty() ? "" : dictionary + " ") + "/Length " +
         std::to_string(length) + " >>\nstream\n";
}
constexpr std::string_view kStreamTail = "\nendstream\nendobj\n\n";

std::string predictorParams(int colors, int bitsPerComponent, std::uint32_t columns) {
  return "/DecodeParms << /Predictor 15 /Colors " + std::to_string(colors) + " /BitsPerComponent " +
         std::to_string(bitsPerComponent) + " /Columns " + std::to_string(columns) + " >>";
}

std::string imageHead(std::uint32_t width, std::uint32_t height) {
  return "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height);
}

std::string intArray(const std::vector<int>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

ImageDocument::ImageDocument(PageSize pageSize) : pageSize_(pageSize) {}

base::Result<> ImageDocument::addImageFile(const std::string& path) {
  auto file = base::readFile(path);
  if (!file) return std::unexpected(file.error());
  auto image = embedImage(std::move(*file));
  if (!image) return std::unexpected(image.error());
  addImage(std::move(*image));
  return {};
}

void ImageDocument::addImage(EmbeddedImage image) {
  const int pageObject = nextObject_++;
  const int imageObject = nextObject_++;
  const int contentObject = nextObject_++;
  const int softMaskObject = image.softMask ? nextObject_++ : 0;
  const int paletteObject = image.colorSpace == ImageColorSpace::Indexed ? nextObject_++ : 0;
  pageObjects_.push_back(pageObject);
  imageObjects_.push_back(imageObject);
  auto addStream = [this](int number, const std::string& dictionary, std::string data) {
    offsets_.push_back(body_.size());
    body_ += streamHead(number, dictionary, data.size());
    body_ += data;
    body_ += kStreamTail;
  };

  offsets_.push_back(body_.size());
  body_ += object(pageObject,
                  "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents " + ref(contentObject) + " >>\n");

  std::string dictionary = imageHead(image.width, image.height) + " /ColorSpace ";
  switch (image.colorSpace) {
    case ImageColorSpace::Gray:
      dictionary += "/DeviceGray";
      break;
    case ImageColorSpace::RGB:
      dictionary += "/DeviceRGB";
      break;
    case ImageColorSpace::CMYK:
      dictionary += "/DeviceCMYK";
      break;
    case ImageColorSpace::Indexed:
      dictionary += "[/Indexed /DeviceRGB " + std::to_string(image.palette.size() / 3 - 1) + " " +
                    ref(paletteObject) + "]";
      break;
  }
  dictionary += " /BitsPerComponent " + std::to_string(image.bitsPerComponent);
  if (image.dct) {
    dictionary += " /Filter /DCTDecode";
  } else {
    dictionary += " /Filter /FlateDecode " + predictorParams(image.colors, image.bitsPerComponent, image.width);
  }
  if (image.invertedDecode) dictionary += " /Decode [1 0 1 0 1 0 1 0]";
  if (!image.colorKeyMask.empty()) dictionary += " /Mask " + intArray(image.colorKeyMask);
  if (image.softMask) dictionary += " /SMask " + ref(softMaskObject);
  addStream(imageObject, dictionary, std::move(image.data));

  const std::string content = "q " + points(pageSize_.width) + " 0 0 " + points(pageSize_.height) + " 0 0 cm /I" +
                              std::to_string(imageObject) + " Do Q";
  addStream(contentObject, "/Filter /FlateDecode", zlibCompress(content, 6));

  if (image.softMask) {
    addStream(softMaskObject,
              imageHead(image.width, image.height) +
                  " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode " +
                  predictorParams(1, 8, image.width),
              std::move(*image.softMask));
  }
  if (paletteObject) addStream(paletteObject, "", std::move(image.palette));
}

std::string ImageDocument::finish() {
  std::string kids, xobjects;
  for (std::size_t i = 0; i < pageObjects_.size(); ++i) {
    if (i > 0) kids += ' ';
    kids += ref(pageObjects_[i]);
    xobjects += " /I" + std::to_string(imageObjects_[i]) + " " + ref(imageObjects_[i]);
  }

  std::string head(kHeader);
  std::vector<std::size_t> offsets;  // of objects 1, 2, ...
  offsets.push_back(head.size());
  head += object(1, "<< /Type /Catalog /Pages 2 0 R >>\n");
  offsets.push_back(head.size());
  head += object(2, "<< /Type /Pages /MediaBox [0 0 " + points(pageSize_.width) + " " + points(pageSize_.height) +
                        "] /Count " + std::to_string(pageObjects_.size()) + " /Kids [" + kids + "] >>\n");
  offsets.push_back(head.size());
  head += object(3,
                 "<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /Font << >> /ColorSpace << >> "
                 "/ExtGState << >> /XObject <<" +
                     xobjects + " >> >>\n");
  for (std::size_t offset : offsets_) offsets.push_back(head.size() + offset);

  const std::size_t objects = static_cast<std::size_t>(nextObject_ - 1);
  std::string out = std::move(body_);
  out.reserve(head.size() + out.size() + 20 * (objects + 1) + 128);
  out.insert(0, head);
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  body_.clear();
  offsets_.clear();
  pageObjects_.clear();
  imageObjects_.clear();
  return out;
}

base::Result<> ImageDocument::writeFile(const std::string& path) { return base::replaceFile(path, finish(), 0644); }

}  // namespace kest::pdf::image
