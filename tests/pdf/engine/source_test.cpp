#include "pdf/engine/source.hpp"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/file_input.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::pdf::engine {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(KEST_CORPUS) / "pdf";

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every object of a document as libqpdf unparses it, and the warnings reading it gave.
std::vector<std::string> everyObject(QPDF& document) {
  std::vector<std::string> objects{document.getTrailer().unparse()};
  for (QPDFObjectHandle object : document.getAllObjects()) {
    objects.push_back(object.getObjGen().unparse(' ') + " " +
                      (object.isStream() ? object.getDict().unparse() : object.unparse()));
  }
  for (const QPDFExc& warning : document.getWarnings()) objects.push_back(warning.what());
  return objects;
}

class FileSourceTest : public testutil::ScratchDirectoryTest {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// The file read in pieces gives libqpdf exactly what the file read whole gives it: every
// object, and every repair of a damaged file (which reads lines, searches and reads back).
TEST_F(FileSourceTest, LibqpdfReadsWhatItReadsFromMemory) {
  for (const char* name : {"qpdf_bad-xref-entry.pdf", "qpdf_bad2.pdf", "qpdf_xref-with-short-size.pdf",
                           "qpdf_leading-junk.pdf", "qpdf_object-stream.pdf", "qpdf_hybrid-xref.pdf",
                           "qpdf_append-page-content-damaged.pdf", "samples_GeoTopo-komprimiert.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path path = kCorpus / name;
    if (!fs::exists(path)) GTEST_SKIP() << "corpus not available";
    const std::string bytes = readWhole(path);
    QPDF whole;
    whole.setSuppressWarnings(true);
    whole.processMemoryFile(path.string().c_str(), bytes.data(), bytes.size());
    auto source = FileSource::open(path.string());
    ASSERT_TRUE(source) << source.error().message();
    QPDF pieces;
    pieces.setSuppressWarnings(true);
    pieces.processInputSource(*source);
    EXPECT_EQ(everyObject(pieces), everyObject(whole));
    EXPECT_FALSE((*source)->failure());
  }
}

// Where a stream's data lies is found without reading it, also where its /Length is wrong.
TEST_F(FileSourceTest, LocatesStreamDataAsStored) {
  const std::string path = file("streams.pdf",
                                "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                                "3 0 obj << /Length 5 >>\nstream\nhello\nendstream endobj\n"
                                "4 0 obj << /Length 99 >>\nstream\nwrong length\nendstream endobj\n"
                                "5 0 obj << /Length 0 >>\nstream\n\nendstream endobj\n"
                                "trailer << /Root 1 0 R >>\n%%EOF\n");
  auto source = FileSource::open(path);
  ASSERT_TRUE(source) << source.error().message();
  QPDF q;
  q.setSuppressWarnings(true);
  q.processInputSource(*source);
  const std::string bytes = readWhole(path);
  for (int number : {3, 4, 5}) {
    SCOPED_TRACE(number);
    QPDFObjectHandle stream = q.getObjectByID(number, 0);
    std::optional<StoredRange> stored = (*source)->locate(stream);
    ASSERT_TRUE(stored);
    auto raw = stream.getRawStreamData();
    EXPECT_EQ(bytes.substr(stored->offset, stored->length),
              std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
  }
  // A stream made in memory was never in the file.
  EXPECT_FALSE((*source)->locate(QPDFObjectHandle::newStream(&q, "made here")));
}

// Thousands of sources, only a few of them open at a time: each is read again from where it
// stood, by name.
TEST_F(FileSourceTest, ManySourcesFewOpenFiles) {
  std::vector<std::shared_ptr<FileSource>> sources;
  for (int i = 0; i < 300; ++i) {
    auto source = FileSource::open(file("f" + std::to_string(i), "file number " + std::to_string(i) + "\n"));
    ASSERT_TRUE(source) << source.error().message();
    sources.push_back(*source);
  }
  // The files this process has open (under wine, /proc/self/fd is wine's own: not counted).
  const auto openFiles = [] {
#ifdef _WIN32
    return 0;
#else
    if (!fs::exists("/proc/self/fd")) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
#endif
  };
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      char text[32] = {};
      sources[i]->seek(0, SEEK_SET);
      ASSERT_EQ(sources[i]->read(text, sizeof text), ("file number " + std::to_string(i) + "\n").size());
      EXPECT_EQ(std::string(text), "file number " + std::to_string(i) + "\n");
    }
    EXPECT_LT(openFiles(), 100);
  }
}

// A file changed while it is read: cut short, written to, or replaced under its name while
// its source had it closed. The source keeps the failure; libqpdf meets it as an exception.
TEST_F(FileSourceTest, AFileChangedWhileReadIsAFailure) {
  const std::string body(100000, 'x');
  const std::string expected = "read " + (dir_ / "changed").string() + ": file changed while being read";
  {
    const std::string path = file("changed", body);
    auto source = FileSource::open(path);
    ASSERT_TRUE(source);
    fs::resize_file(path, 10);
    char buffer[100];
    (*source)->seek(50000, SEEK_SET);
    EXPECT_THROW((*source)->read(buffer, sizeof buffer), std::runtime_error);
    ASSERT_TRUE((*source)->failure());
    EXPECT_EQ((*source)->failure()->message(), expected);
    EXPECT_FALSE((*source)->checkUnchanged());
  }
  {
    const std::string path = file("changed", body);
    auto source = FileSource::open(path);
    ASSERT_TRUE(source);
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    auto unchanged = (*source)->checkUnchanged();
    ASSERT_FALSE(unchanged);
    EXPECT_EQ(unchanged.error().message(), expected);
  }
  {
    // Closed to make room for others, then replaced by a file of the same size.
    const std::string path = file("changed", body);
    auto source = FileSource::open(path);
    ASSERT_TRUE(source);
    std::vector<std::shared_ptr<FileSource>> others;
    for (int i = 0; i < 100; ++i) {
      auto other = FileSource::open(file("other" + std::to_string(i), "x"));
      char c;
      (*other)->read(&c, 1);
      others.push_back(*other);
    }
    file("replacement", body);
    fs::rename(dir_ / "replacement", path);
    char buffer[10];
    EXPECT_THROW((*source)->read(buffer, sizeof buffer), std::runtime_error);
    ASSERT_TRUE((*source)->failure());
    EXPECT_EQ((*source)->failure()->message(), expected);
  }
}

}  // namespace
}  // namespace kest::pdf::engine
