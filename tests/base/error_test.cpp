/*
 * Checks that wrapping puts the lead-in before the message and keeps the original error as the
 * cause, while an error made from a system code has none.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using kest::base::Error;

namespace {

TEST(ErrorTest, WrapKeepsTheCauseAndJoinsTheMessages) {
  Error cause = Error::fromSystem("open", "a.pdf", ENOENT);
  Error wrapped = Error::wrap("failed to merge pdfs: ", cause);
  EXPECT_EQ(wrapped.message(), "failed to merge pdfs: open a.pdf: No such file or directory");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "open a.pdf: No such file or directory");
  EXPECT_EQ(cause.cause(), nullptr);
}

}  // namespace
