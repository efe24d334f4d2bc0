/*
 * Checks that withPdfSuffix() adds ".pdf" unless the name already ends in it, ignoring case and
 * keeping the spelling given.
 */
#include "cmd/task.hpp"

#include <gtest/gtest.h>

namespace kest::cmd {
namespace {

TEST(WithPdfSuffix, AppendsUnlessEndingInPdfInAnyCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"book", "book.pdf"},
      {"book.pdf", "book.pdf"},
      {"Book.PDF", "Book.PDF"},
      {"scan.Pdf", "scan.Pdf"},
      {"notes.pdf.bak", "notes.pdf.bak.pdf"},
      {"merged.pd", "merged.pd.pdf"},
      {".pdf", ".pdf"},
      {"pdf", "pdf.pdf"},
      {"sub/book", "sub/book.pdf"},
      {"x.pdf ", "x.pdf .pdf"},
  };
  // Trailing space isn't trimmed, so "x.pdf " gains a second suffix.
  for (const auto& c : cases) EXPECT_EQ(withPdfSuffix(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kest::cmd
