#include "pdf/engine/read.hpp"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pdf/engine/write.hpp"
#include "tests/scratch_directory.hpp"

namespace kest::pdf::engine {
namespace {

namespace fs = std::filesystem;

class ReadInput : public testutil::ScratchDirectoryTest {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A one-page PDF with header `version`, optionally a catalog /Version and a user password.
  std::string pdf(const std::string& name, const std::string& version, const char* catalogVersion = nullptr,
                  const char* password = nullptr) {
    QPDF q;
    q.emptyPDF();
    if (catalogVersion) q.getRoot().replaceKey("/Version", QPDFObjectHandle::newName(catalogVersion));
    std::string path = (dir_ / name).string();
    QPDFWriter w(q, path.c_str());
    w.setMinimumPDFVersion(version);
    if (password)
      w.setR6EncryptionParameters(password, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    return path;
  }
};

TEST_F(ReadInput, Failures) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(dir_ / "missing.pdf").string(), "open " + (dir_ / "missing.pdf").string() + ": No such file or directory"},
      {file("empty.pdf", ""), "The file could not be opened because it is empty."},
      {dir_.string(), "open " + dir_.string() + ": " + std::strerror(EISDIR)},
      {file("text.pdf", "no header here\n"), "Read: xRefTable failed: kestpdf: no header version available"},
      {pdf("locked.pdf", "1.7", nullptr, "secret"), "kestpdf: please provide the correct password"},
  };
  for (const Case& c : cases) {
    auto read = readInput(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.message);
  }
  auto damaged = readInput(file("damaged.pdf", "%PDF-1.4\ngarbage\n"));
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().message().find("damaged.pdf: "), std::string::npos) << damaged.error().message();
}

// The file is read as it is needed, not whole at the start: a file cut (or rewritten) while
// the engine works fails the write with the reason, and never gives a damaged file.
TEST_F(ReadInput, AFileChangedWhileTheEngineWorksIsAFailure) {
  // A page whose contents sit at the end of the file.
  QPDF q;
  q.emptyPDF();
  const std::string text = "BT /F1 12 Tf (read late) Tj ET";
  QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 99 99] >>"));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, text));
  QPDFPageDocumentHelper(q).addPage(page, false);
  const std::string path = (dir_ / "cut.pdf").string();
  QPDFWriter w(q, path.c_str());
  w.setCompressStreams(false);
  w.setObjectStreamMode(qpdf_o_disable);
  w.write();

  auto read = readInput(path);
  ASSERT_TRUE(read) << read.error().message();
  QPDFObjectHandle first = read->qpdf->getAllPages().at(0);
  ASSERT_TRUE(first.getKey("/Contents").isStream());
  fs::resize_file(path, 16);  // cut (or rewritten) while the engine works
  WriteOptions options;
  options.sourceOf = [&](const QPDF*) { return read->source.get(); };
  auto written = writeToMemory(*read->qpdf, options);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "read " + path + ": file changed while being read");
  EXPECT_FALSE(read->checkIntact());
}

TEST_F(ReadInput, EffectiveVersionIsTheLaterOfHeaderAndCatalog) {
  struct Case {
    const char* header;
    const char* catalog;
    const char* effective;
    const char* written;
  } cases[] = {
      {"1.4", nullptr, "1.4", "1.7"},
      {"1.4", "/1.6", "1.6", "1.7"},
      {"1.7", "/2.0", "2.0", "2.0"},
      {"2.0", "/1.4", "2.0", "2.0"},
  };
  for (const Case& c : cases) {
    auto read = readInput(pdf("v.pdf", c.header, c.catalog));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->version, c.effective);
    EXPECT_EQ(writtenVersion(read->version), c.written);
    EXPECT_TRUE(read->classicXref);
  }
  EXPECT_TRUE(isPdf20OrLater("2.0"));
  EXPECT_FALSE(isPdf20OrLater("1.10"));
  EXPECT_EQ(laterVersion("1.9", "1.10"), "1.10");
  // Numbers past the int range are held at its end.
  EXPECT_TRUE(isPdf20OrLater("2147483648.0"));
  EXPECT_EQ(laterVersion("99999999999999999999.1", "1.7"), "99999999999999999999.1");
  EXPECT_EQ(laterVersion("1.99999999999999999999", "1.7"), "1.99999999999999999999");
}

// Read ahead on threads of their own, the inputs still come in list order, each failure in
// its place; one that is left after a failure is never waited for.
TEST_F(ReadInput, InputsAheadComeInListOrder) {
  std::vector<std::string> paths;
  std::vector<std::string> failures;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "in" + std::to_string(i) + ".pdf";
    if (i % 3 == 1) {
      paths.push_back(file(name, ""));
      failures.push_back("The file could not be opened because it is empty.");
    } else {
      paths.push_back(pdf(name, "1." + std::to_string(3 + i % 5)));
      failures.emplace_back();
    }
  }
  {
    InputsAhead inputs(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      base::Result<Input> input = inputs.next();
      if (failures[i].empty()) {
        ASSERT_TRUE(input) << input.error().message();
        EXPECT_EQ(input->path, paths[i]);
        EXPECT_EQ(input->version, "1." + std::to_string(3 + i % 5));
      } else {
        ASSERT_FALSE(input) << paths[i];
        EXPECT_EQ(input.error().message(), failures[i]);
      }
    }
  }
  for (std::size_t taken = 0; taken < 3; ++taken) {
    InputsAhead inputs(paths);
    for (std::size_t i = 0; i < taken; ++i) (void)inputs.next();  // what stays untaken is dropped unread
  }
}

}  // namespace
}  // namespace kest::pdf::engine
