/*
 * Writes a PDF in one pass into a sink and keeps only object offsets and the page plan in memory.
 * begin() gives every object its number before the first byte goes out, so the page tree and
 * resources can name objects that are written much later. Each object started appends its position
 * to offsets_, from which finish() builds the cross-reference table. The numbers are therefore
 * right only while objects are written in the order they were numbered: begin(), then addPage()
 * once per layout in order, then finish().
 */
#include "pdf/image/document.hpp"

#include <cstdio>

#include "base/deflate.hpp"

namespace kest::pdf::image {

namespace {

// The second line is a comment of bytes above 127, the customary sign to other tools that the file
// is binary.
constexpr std::string_view kHeader = "%PDF-1.7\n%\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n\n";

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// Page dimensions are whole points, written with two decimals.
std::string points(int value) { return std::to_string(value) + ".00"; }

// Predictor 15 means that each row starts with its own PNG filter byte. Readers compute the row
// length from these values: 3 colors of 8 bits over 100 columns make 300 bytes plus the filter
// byte.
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

// Indexed spaces state their highest index, not their entry count: a palette of 768 bytes gives
// 768 / 3 - 1 = 255. The palette needs at least one entry, as the subtraction is unsigned.
std::string colorSpace(const EmbeddedImage& image, int paletteObject) {
  switch (image.colorSpace) {
    case ImageColorSpace::Gray: return "/DeviceGray";
    case ImageColorSpace::RGB: return "/DeviceRGB";
    case ImageColorSpace::CMYK: return "/DeviceCMYK";
    case ImageColorSpace::Indexed: break;
  }
  return "[/Indexed /DeviceRGB " + std::to_string(image.palette.size() / 3 - 1) + " " + ref(paletteObject) + "]";
}

}  // namespace

base::Result<ImageDocument> ImageDocument::begin(PageSize pageSize, const std::vector<ImageLayout>& layouts,
                                                 base::ByteSink& sink) {
  std::vector<PageObjects> pages;
  // Objects 1 to 3 are the catalog, the page tree and the shared resources.
  int next = 4;
  std::string kids, xobjects;
  for (const ImageLayout& layout : layouts) {
    // Numbers are taken in the order addPage() writes the objects. If the first layout has only a
    // palette, its page, image and content are 4, 5 and 6, the palette is 7, and the next page
    // starts at 8.
    PageObjects page{layout, next, next + 1, next + 2, 0, 0};
    next += 3;
    if (layout.softMask) page.softMask = next++;
    if (layout.palette) page.palette = next++;
    if (!kids.empty()) kids += ' ';
    kids += ref(page.page);
    // All pages share one resource dictionary, so the image's object number keeps each name in it
    // unique.
    xobjects += " /I" + std::to_string(page.image) + " " + ref(page.image);
    pages.push_back(page);
  }

  ImageDocument document(pageSize, std::move(pages), sink);
  if (auto written = sink.write(kHeader); !written) return std::unexpected(written.error());
  auto written = document.writeObject(1, "<< /Type /Catalog /Pages 2 0 R >>\n");
  if (written)
    written = document.writeObject(2, "<< /Type /Pages /MediaBox [0 0 " + points(pageSize.width) + " " +
                                          points(pageSize.height) + "] /Count " + std::to_string(layouts.size()) +
                                          " /Kids [" + kids + "] >>\n");
  if (written)
    written = document.writeObject(3,
                                   "<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] /Font << >> /ColorSpace << >> "
                                   "/ExtGState << >> /XObject <<" +
                                       xobjects + " >> >>\n");
  if (!written) return std::unexpected(written.error());
  return document;
}

// Records where the next object starts; refuses offsets the table cannot write.
base::Result<> ImageDocument::startObject() {
  // Only the start of an object must fit the table, so the size so far is tested; what this object
  // adds is tested when the next one starts, or in finish().
  if (sink_->size() > kMaxPdfSize)
    return std::unexpected(base::Error("the PDF would be larger than " + std::to_string(kMaxPdfSize) + " bytes"));
  // An object's number is its index here plus one; the number handed to the writers only goes into
  // the text.
  offsets_.push_back(sink_->size());
  return {};
}

// An object as it is written: number, " 0 obj", its body, "endobj" and an empty line.
base::Result<> ImageDocument::writeObject(int number, std::string_view body) {
  if (auto started = startObject(); !started) return started;
  // "endobj" follows the body directly, so each body has to end with its own line feed.
  return sink_->write(std::to_string(number) + " 0 obj\n" + std::string(body) + "endobj\n\n");
}

// A stream object: head with the length, the data (from `data`, else `bytes`), tail.
base::Result<> ImageDocument::writeStream(int number, const std::string& dictionary, std::uint64_t length,
                                          const StreamData* data, std::string_view bytes) {
  // The length is written ahead of the data and not compared with it afterwards, so callers must
  // pass the exact byte count.
  if (auto started = startObject(); !started) return started;
  const std::string head = std::to_string(number) + " 0 obj\n<< " + (dictionary.empty() ? "" : dictionary + " ") +
                           "/Length " + std::to_string(length) + " >>\nstream\n";
  if (auto written = sink_->write(head); !written) return written;
  if (auto written = data ? data->writeTo(*sink_) : sink_->write(bytes); !written) return written;
  // The line feed before "endstream" is not part of the stream and is not counted in /Length.
  return sink_->write("\nendstream\nendobj\n\n");
}

base::Result<> ImageDocument::addPage(const EmbeddedImage& image) {
  // A layout other than the planned one would add or drop an object and shift every later number
  // away from its offset.
  if (nextPage_ >= pages_.size() || image.layout() != pages_[nextPage_].layout) return changedWhileRead();
  const PageObjects& page = pages_[nextPage_++];

  auto written =
      writeObject(page.page, "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents " + ref(page.content) + " >>\n");
  if (!written) return written;

  std::string dictionary = imageHead(image.width, image.height) + " /ColorSpace " + colorSpace(image, page.palette);
  dictionary += " /BitsPerComponent " + std::to_string(image.bitsPerComponent);
  if (image.dct) {
    dictionary += " /Filter /DCTDecode";
  } else {
    dictionary += " /Filter /FlateDecode " + predictorParams(image.colors, image.bitsPerComponent, image.width);
  }
  if (image.invertedDecode) dictionary += " /Decode [1 0 1 0 1 0 1 0]";
  // The mask lists a low and a high value per component: {3, 3} for a palette image hides the
  // pixels of index 3.
  if (!image.colorKeyMask.empty()) dictionary += " /Mask " + intArray(image.colorKeyMask);
  if (image.softMask) dictionary += " /SMask " + ref(page.softMask);
  if (written = writeStream(page.image, dictionary, image.data->length(), image.data.get(), {}); !written)
    return written;

  // An image is drawn into the unit square, which the matrix scales to the page; on A4 with image
  // object 5 this is "q 595.00 0 0 842.00 0 0 cm /I5 Do Q". It is compressed in memory first
  // because its length precedes it.
  const std::string content = base::zlibCompress("q " + points(pageSize_.width) + " 0 0 " + points(pageSize_.height) +
                                                     " 0 0 cm /I" + std::to_string(page.image) + " Do Q",
                                                 6);
  if (written = writeStream(page.content, "/Filter /FlateDecode", content.size(), nullptr, content); !written)
    return written;

  if (image.softMask) {
    const std::string maskDictionary = imageHead(image.width, image.height) +
                                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode " +
                                       predictorParams(1, 8, image.width);
    if (written = writeStream(page.softMask, maskDictionary, image.softMask->length(), image.softMask.get(), {});
        !written)
      return written;
  }
  // Zero can mean "no palette" because page objects are numbered from 4.
  if (page.palette) return writeStream(page.palette, "", image.palette.size(), nullptr, image.palette);
  return {};
}

// Every planned page must be in by now, since the page tree from begin() already names them all.
base::Result<> ImageDocument::finish() {
  const std::size_t objects = offsets_.size();
  // Taken before the table goes out: "startxref" needs the table's start, and the sink grows with
  // each piece written below.
  const std::uint64_t xref = sink_->size();
  if (xref > kMaxPdfSize)
    return std::unexpected(base::Error("the PDF would be larger than " + std::to_string(kMaxPdfSize) + " bytes"));
  // The table also counts the free entry of object 0: one page without mask or palette makes 6
  // objects, so the header reads "0 7" and /Size is 7.
  std::string table = "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::uint64_t offset : offsets_) {
    // Entries must be exactly 20 bytes, because readers find one by multiplying; the space before
    // the line feed belongs to that count, and the size limit keeps offsets within ten digits.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    table += entry;
    // Written out in pieces so that a document with very many objects does not build its whole
    // table in memory.
    if (table.size() >= 64 * 1024) {
      if (auto written = sink_->write(table); !written) return written;
      table.clear();
    }
  }
  table += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
  return sink_->write(table);
}

}  // namespace kest::pdf::image
