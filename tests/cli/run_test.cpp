// How a run ends: the handler's outcome passes through unchanged, and only an error value
// (not a failure the handler has already reported) makes the framework print its report.

#include "cli/run.hpp"

#include <gtest/gtest.h>

#include "cli/output.hpp"

namespace kest::cli {
namespace {

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { setSinks(collect(out_), collect(err_)); }
  // Later tests keep writing into nothing rather than into this test's strings.
  void TearDown() override {
    setSinks([](std::string_view) { return base::Result<>{}; }, [](std::string_view) { return base::Result<>{}; });
  }

  static Sink collect(std::string& text) {
    return [&text](std::string_view bytes) -> base::Result<> {
      text.append(bytes);
      return {};
    };
  }

  // A root "tool" with one command "job" whose handler returns `result`.
  base::Result<Outcome> run(base::Result<Outcome> result, std::vector<std::string> args) {
    Command root(CommandDefinition{.use = "tool"});
    root.addChild(std::make_unique<Command>(CommandDefinition{
        .use = "job",
        .handler = [result](Command&, const std::vector<std::string>&) { return result; },
    }));
    return execute(root, std::move(args));
  }

  std::string out_;
  std::string err_;
};

TEST_F(RunTest, HandlerOutcomePassesThroughWithoutAReport) {
  for (Outcome outcome : {Outcome::Succeeded, Outcome::Failed}) {
    out_.clear();
    err_.clear();
    auto ran = run(outcome, {"job"});
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(*ran, outcome);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
  }
}

TEST_F(RunTest, HandlerErrorIsReportedWithTheUsage) {
  auto ran = run(base::fail("went wrong"), {"job"});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message(), "went wrong");
  EXPECT_TRUE(err_.starts_with("Error: went wrong\nUsage:\n  tool job")) << err_;
  EXPECT_EQ(out_, "");
}

TEST_F(RunTest, HelpAndParseErrorsNeverReachTheHandler) {
  auto help = run(base::fail("must not run"), {"job", "--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(*help, Outcome::Succeeded);
  EXPECT_TRUE(out_.find("Usage:\n  tool job") != std::string::npos) << out_;

  auto parse = run(Outcome::Succeeded, {"job", "--nope"});
  ASSERT_FALSE(parse.has_value());
  EXPECT_EQ(parse.error().message(), "unknown flag: --nope");
}

}  // namespace
}  // namespace kest::cli
