/*
 * Checks which JPEG openings the header reader accepts, what it reports about them, and how a
 * whole file is embedded. Small helpers assemble files from markers and segments, and a
 * parameterised table runs each one through readJpegHeader, expecting either header values or an
 * exact error text. The embedding tests go through EmbeddedBytes and expect the file itself, byte
 * for byte, as the image stream. Nothing is decoded, so the files can do without any compressed
 * picture data.
 */
#include "pdf/image/jpeg.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/pdf/image/test_images.hpp"

using kest::pdf::image::ImageColorSpace;
using kest::pdf::image::ImageSource;
using kest::pdf::image::readJpegHeader;
using kest::testutil::be16;
using kest::testutil::bytesOf;
using kest::testutil::EmbeddedBytes;
using kest::testutil::jpegSegment;

namespace {

const std::string kSoi = "\xFF\xD8";
const std::string kEoi = "\xFF\xD9";
// The explicit length keeps the zero bytes inside the literal, which would otherwise end it at the
// first one.
const std::string kJfif = jpegSegment(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14));
// The transform is the twelfth payload byte, behind the name and six further bytes. A segment that
// ends earlier has no transform to offer, as in the ShortAdobeSegment case.
std::string adobe(int transform) {
  return jpegSegment(0xEE, std::string("Adobe\0\x64\0\0\0\0", 11) + static_cast<char>(transform));
}
const std::string kTables = jpegSegment(0xDB, std::string(65, '\x01'));  // a quantisation table, skipped

// A frame header: marker, precision, height, width, components with the given ids.
std::string frame(unsigned char marker, int precision, unsigned height, unsigned width, std::string ids) {
  // Braces make a string of this one character; with parentheses the call would not mean the same.
  std::string data{static_cast<char>(precision)};
  data += be16(height) + be16(width) + static_cast<char>(ids.size());
  // Three bytes for each component: id, sampling factors 1x1, quantisation table 0. The payload is
  // therefore 6 + 3 * n bytes, 15 for three components.
  for (char id : ids) data += std::string{id, '\x11', '\0'};
  return jpegSegment(marker, data);
}
// The ids 1, 2, 3 are not the letters R, G, B, so on their own they do not make the image count as
// RGB. The marker is a parameter so that the same frame can pose as another coding process.
std::string ycc(unsigned char marker = 0xC0) { return frame(marker, 8, 20, 10, "\x01\x02\x03"); }

struct HeaderCase {
  const char* name;
  std::string file;
  std::string error;  // empty: accepted
  // This and the next field are compared only for accepted files, so refused cases leave them at
  // their defaults.
  int components = 0;
  bool rgbCoded = false;
};

// Cases show by name in test lists, not as a dump of their bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class JpegHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(JpegHeaderTest, AcceptsOrRefusesTheOpening) {
  const HeaderCase& c = GetParam();
  auto header = readJpegHeader(ImageSource(c.file));
  // A refused file has no header to look at, so the test ends after comparing the message. The
  // accepted ones share the size 10 by 20, which is unequal so that swapped dimensions are
  // noticed.
  if (!c.error.empty()) {
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ(header->width, 10u);
  EXPECT_EQ(header->height, 20u);
  EXPECT_EQ(header->components, c.components);
  EXPECT_EQ(header->rgbCoded, c.rgbCoded);
}

// Some cases depend on exact sizes. ShortFrame announces three components but holds 9 bytes,
// enough for one. SegmentRunsPastEnd claims a length of 0x3030, or 12336, with two bytes left.
// EndsInsideFrame keeps marker, length, precision, height and half of the width. A payload of
// 65533 bytes is the largest possible, because the 16-bit length counts its own two bytes. In
// FillBytesAndStandaloneMarkers, 0x01 and 0xD3 are markers without a length field, so the reader
// must not skip a segment after them.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegHeaderTest,
    ::testing::Values(
        HeaderCase{"Baseline", kSoi + kJfif + kTables + ycc() + kEoi, "", 3},
        HeaderCase{"ExtendedSequential", kSoi + kJfif + ycc(0xC1), "", 3},
        HeaderCase{"Progressive", kSoi + kJfif + ycc(0xC2), "", 3},
        HeaderCase{"Grey", kSoi + frame(0xC0, 8, 20, 10, "\x01"), "", 1},
        HeaderCase{"Cmyk", kSoi + adobe(2) + frame(0xC0, 8, 20, 10, "CMYK"), "", 4},
        HeaderCase{"FillBytesAndStandaloneMarkers", kSoi + "\xFF\xFF\xFF\x01\xFF\xD3" + ycc(), "", 3},
        // Three components count as RGB only without JFIF and with Adobe transform 0 or ids R, G, B.
        HeaderCase{"AdobeTransform0", kSoi + adobe(0) + ycc(), "", 3, true},
        HeaderCase{"IdsRGB", kSoi + frame(0xC0, 8, 20, 10, "RGB"), "", 3, true},
        HeaderCase{"AdobeTransform1", kSoi + adobe(1) + ycc(), "", 3, false},
        HeaderCase{"JfifWithAdobeTransform0", kSoi + kJfif + adobe(0) + ycc(), "", 3, false},
        HeaderCase{"JfifWithIdsRGB", kSoi + kJfif + frame(0xC0, 8, 20, 10, "RGB"), "", 3, false},
        HeaderCase{"IdsInOtherOrder", kSoi + frame(0xC0, 8, 20, 10, "BGR"), "", 3, false},
        HeaderCase{"AdobeAfterTheFrameIsNotRead", kSoi + ycc() + adobe(0), "", 3, false},
        HeaderCase{"ShortAdobeSegment", kSoi + jpegSegment(0xEE, "Adobe\0") + ycc(), "", 3, false},
        HeaderCase{"Precision12", kSoi + frame(0xC1, 12, 20, 10, "\x01\x02\x03"),
                   "unsupported JPEG feature: 12-bit sample precision"},
        HeaderCase{"TwoComponents", kSoi + frame(0xC0, 8, 20, 10, "\x01\x02"),
                   "unsupported JPEG feature: number of components (2)"},
        HeaderCase{"Lossless", kSoi + ycc(0xC3), "unsupported JPEG feature: lossless coding"},
        HeaderCase{"Hierarchical", kSoi + ycc(0xC5), "unsupported JPEG feature: hierarchical coding"},
        HeaderCase{"Arithmetic", kSoi + ycc(0xC9), "unsupported JPEG feature: arithmetic coding"},
        HeaderCase{"ProgressiveArithmetic", kSoi + ycc(0xCA), "unsupported JPEG feature: arithmetic coding"},
        HeaderCase{"ZeroWidth", kSoi + frame(0xC0, 8, 20, 0, "\x01"), "invalid JPEG format: zero image width"},
        HeaderCase{"ZeroHeight", kSoi + frame(0xC0, 8, 0, 10, "\x01"),
                   "unsupported JPEG feature: image height given by a DNL marker"},
        HeaderCase{"ShortFrame", kSoi + jpegSegment(0xC0, std::string("\x08\0\x14\0\x0a\x03\x01\x11\0", 9)),
                   "invalid JPEG format: short frame header"},
        HeaderCase{"NoFrameBeforeEnd", kSoi + kJfif + kEoi, "invalid JPEG format: missing SOF marker"},
        HeaderCase{"ScanBeforeFrame", kSoi + jpegSegment(0xDA, "\x01\x01\x00\x00\x3f\x00") + ycc(),
                   "invalid JPEG format: missing SOF marker"},
        HeaderCase{"NotAMarker", kSoi + "\x12\x34", "invalid JPEG format: missing 0xff marker start"},
        HeaderCase{"StuffedZero", kSoi + std::string("\xFF\x00", 2), "invalid JPEG format: unexpected 0x00 after 0xff"},
        HeaderCase{"SegmentLengthOne", kSoi + std::string("\xFF\xE1\x00\x01", 4),
                   "invalid JPEG format: short segment length"},
        HeaderCase{"OnlySoi", kSoi, "unexpected EOF"},
        HeaderCase{"EndsInFillBytes", kSoi + "\xFF\xFF", "unexpected EOF"},
        HeaderCase{"EndsInsideLength", kSoi + "\xFF\xE0\x00", "unexpected EOF"},
        HeaderCase{"SegmentRunsPastEnd", kSoi + "\xFF\xEE\x30\x30\xFF\xD9", "unexpected EOF"},
        HeaderCase{"EndsInsideFrame", kSoi + ycc().substr(0, 8), "unexpected EOF"},
        // Segments are skipped unread, however long: only their lengths are looked at.
        HeaderCase{"LongSegmentsBeforeTheFrame",
                   kSoi + jpegSegment(0xE1, std::string(65533, 'x')) + jpegSegment(0xE2, std::string(65533, 'y')) +
                       jpegSegment(0xE0, std::string(100000 % 65533, 'z')) + ycc(),
                   "", 3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(JpegEmbed, WholeFileBecomesTheStreamWithColourSpaceFromComponents) {
  // The component count decides the colour space: 1 gives Gray, 3 RGB, 4 CMYK. The CMYK file,
  // which carries an Adobe segment, is also expected to have its decoding inverted.
  struct Case {
    std::string file;
    ImageColorSpace space;
    bool inverted;
  } cases[] = {
      {kSoi + kJfif + frame(0xC0, 8, 20, 10, "\x01") + kEoi, ImageColorSpace::Gray, false},
      {kSoi + kJfif + ycc() + kEoi, ImageColorSpace::RGB, false},
      {kSoi + adobe(0) + frame(0xC2, 8, 20, 10, "CMYK") + kEoi, ImageColorSpace::CMYK, true},
  };
  for (const auto& c : cases) {
    // Kept in a named variable because the image stream is read further down, while the file's
    // bytes must still exist.
    EmbeddedBytes embedded(c.file);
    auto& image = embedded.result;
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->width, 10u);
    EXPECT_EQ(image->height, 20u);
    EXPECT_TRUE(image->dct);
    EXPECT_EQ(image->bitsPerComponent, 8);
    EXPECT_EQ(image->colorSpace, c.space);
    EXPECT_EQ(image->invertedDecode, c.inverted);
    EXPECT_EQ(bytesOf(*image->data), c.file);
    EXPECT_FALSE(image->softMask);
    EXPECT_TRUE(image->colorKeyMask.empty());
  }
}

// The header reader accepts such a file and sets rgbCoded, as the AdobeTransform0 case shows; the
// refusal comes only when the image is embedded.
TEST(JpegEmbed, RgbCodedThreeComponentsAreRefused) {
  auto image = EmbeddedBytes(kSoi + adobe(0) + ycc() + kEoi).result;
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message(), "color model not support");
}

}  // namespace
