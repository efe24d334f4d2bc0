#include "base/file_output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_input.hpp"
#include "base/paths.hpp"
#include "base/process.hpp"
#include "tests/file_contents.hpp"
#include "tests/scratch_directory.hpp"

namespace fs = std::filesystem;
using kest::base::Error;
using kest::base::replaceFile;

namespace {

class ReplaceFileTest : public kest::testutil::ScratchDirectoryTest {
 protected:
  static std::string contents(const fs::path& p) { return kest::testutil::fileContents(p); }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
};

TEST_F(ReplaceFileTest, WritesNewFileWithModeUnderUmask) {
  const auto old = ::umask(mode_t{022});  // mode_t here, int in the Windows C runtime
  auto path = (dir_ / "out.pdf").string();
  ASSERT_TRUE(replaceFile(path, "%PDF-1.7\n", 0666).has_value());
  ::umask(old);
  EXPECT_EQ(contents(path), "%PDF-1.7\n");
#ifndef _WIN32  // no permission bits there
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(ReplaceFileTest, ReplacesAnEarlierFile) {
  auto path = (dir_ / "out.pdf").string();
  std::ofstream(path) << "old contents that are longer than the new ones";
  ASSERT_TRUE(replaceFile(path, "new", 0644).has_value());
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, MissingDirectoryNamesTheTargetAndLeavesNothing) {
  auto path = (dir_ / "missing" / "out.pdf").string();
  auto result = replaceFile(path, "x", 0644);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "open " + path + ": No such file or directory");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(ReplaceFileTest, TargetThatIsADirectoryKeepsItAndLeavesNoTemporary) {
  fs::create_directory(dir_ / "taken");
  auto result = replaceFile((dir_ / "taken").string(), "x", 0644);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, LazyCommitWritesTheSameFile) {
  auto path = (dir_ / "span.pdf").string();
  ASSERT_TRUE(replaceFile(path, "%PDF-1.7\n", 0644, kest::base::Commit::Lazily).has_value());
  EXPECT_EQ(contents(path), "%PDF-1.7\n");
  EXPECT_EQ(entries(), 1u);
}

// A run killed outright leaves its temporary file; the next run into that directory
// removes it. What decides is whether a live run holds the file, never the process id in
// its name: that names no process, or another one, when the run is in another PID
// namespace or on another host. Files held by a live run, and every other name and kind
// of entry, stay.
TEST_F(ReplaceFileTest, TemporaryFilesThatNoLiveRunHoldsAreRemovedByTheNextRun) {
  const std::string dead = "4294967200";  // no process has this id on either platform
  const std::string self = std::to_string(kest::base::currentProcessId());
  const std::vector<std::string> gone = {
      ".out.pdf.kest-" + dead + "-0-0.tmp", ".x.kest-y.kest-" + dead + "-12-3.tmp",
      ".own.pdf.kest-" + self + "-0-0.tmp",  // a running process's id, but nobody holds the file
  };
  const std::vector<std::string> kept = {
      "out.pdf.kest-" + dead + "-0-0.tmp",  // not hidden
      ".out.pdf.kest-" + dead + "-0.tmp",  // too few numbers
      ".out.pdf.kest-" + dead + "-0-0-0.tmp",
      ".out.pdf.kest--1-0-0.tmp",
      ".out.pdf.kest-" + dead + "-0-0.tmp.pdf",
      ".kest-" + dead + "-0-0.tmp",  // no name before the mark
      "report.tmp",
  };
  for (const auto& name : gone) std::ofstream(dir_ / name) << "partial";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "partial";
  fs::create_directory(dir_ / (".dir.kest-" + dead + "-0-0.tmp"));  // not a file: stays

  // A run in another namespace, still writing: its file is held by a live writer (this
  // process's, made in a directory of its own) and named with an id that runs nowhere here.
  fs::create_directory(dir_ / "elsewhere");
  auto writer = kest::base::OutputFile::create(kest::base::fromFsPath(dir_ / "elsewhere" / "book.pdf"), 0644);
  ASSERT_TRUE(writer.has_value()) << writer.error().message();
  ASSERT_TRUE(writer->write("%PDF-1.7 half"));
  const fs::path held = dir_ / (".book.pdf.kest-" + dead + "-7-0.tmp");
  fs::rename(fs::directory_iterator(dir_ / "elsewhere")->path(), held);

  ASSERT_TRUE(replaceFile((dir_ / "new.pdf").string(), "x", 0644).has_value());
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / (".dir.kest-" + dead + "-0-0.tmp")));
  EXPECT_TRUE(fs::exists(held)) << "a file its writer holds is no leftover";
  EXPECT_EQ(contents(dir_ / "new.pdf"), "x");
}

// A run's own file that it is still writing is held against its own clean-up as much as
// against another run's, and it is put in place as usual. Once its writer is gone, the
// file it leaves can be taken.
TEST_F(ReplaceFileTest, AFileBeingWrittenIsHeldAgainstThisRunToo) {
  const std::string path = kest::base::fromFsPath(dir_ / "out.pdf");
  auto file = kest::base::OutputFile::create(path, 0644);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  const std::string temporary = kest::base::fromFsPath(fs::directory_iterator(dir_)->path());
  EXPECT_FALSE(kest::base::removeIfAbandoned(temporary));
  ASSERT_TRUE(file->write("whole"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(contents(dir_ / "out.pdf"), "whole");
  EXPECT_EQ(entries(), 1u);

  std::ofstream(temporary) << "left behind";
  EXPECT_TRUE(kest::base::removeIfAbandoned(temporary));
  EXPECT_FALSE(fs::exists(temporary));
}

#ifndef _WIN32
// What is named like a temporary file but is none to take stays: a link (and what it
// leads to), a file this user may not open (it can't be locked to be judged), a FIFO
// (never opened: that could wait for a writer).
TEST_F(ReplaceFileTest, LinksFifosAndFilesThatCannotBeOpenedStay) {
  const std::string dead = "4294967200";
  std::ofstream(dir_ / "target.pdf") << "target";
  fs::create_symlink(dir_ / "target.pdf", dir_ / (".link.kest-" + dead + "-0-0.tmp"));
  fs::create_symlink(dir_ / "nowhere", dir_ / (".dangling.kest-" + dead + "-0-0.tmp"));
  ASSERT_EQ(::mkfifo((dir_ / (".fifo.kest-" + dead + "-0-0.tmp")).c_str(), 0666), 0);
  std::ofstream(dir_ / (".locked.kest-" + dead + "-0-0.tmp")) << "partial";
  fs::permissions(dir_ / (".locked.kest-" + dead + "-0-0.tmp"), fs::perms::none);
  fs::permissions(dir_, fs::perms::all);  // others may remove entries: only the file's own bits stop them

  // A child that may not open the file (root may open anything: the child gives that up).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(replaceFile((dir_ / "new.pdf").string(), "x", 0644).has_value() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* name : {".link", ".dangling", ".fifo", ".locked"}) {
    EXPECT_TRUE(fs::symlink_status(dir_ / (name + (".kest-" + dead + "-0-0.tmp"))).type() != fs::file_type::not_found)
        << name;
  }
  EXPECT_EQ(contents(dir_ / "target.pdf"), "target");
  EXPECT_TRUE(fs::exists(dir_ / "new.pdf"));
}
#endif

#ifndef _WIN32
// SIGTERM (or SIGINT) while a file is being written: the temporary file goes with the
// process, which still ends by that signal. The child writes file after file until a
// thread of its own sees a temporary file and sends the signal.
TEST_F(ReplaceFileTest, TerminationRemovesTheTemporaryFile) {
  for (int signal : {SIGTERM, SIGINT}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::thread watcher([this, signal] {
        for (;;) {
          std::error_code code;
          for (fs::directory_iterator it(dir_, code), end; !code && it != end; it.increment(code)) {
            if (it->path().extension() != ".tmp") continue;
            ::kill(::getpid(), signal);
            for (;;) ::pause();
          }
        }
      });
      const std::string bytes(std::size_t{8} << 20, 'x');
      for (int i = 0;; ++i) (void)replaceFile((dir_ / ("out" + std::to_string(i % 4) + ".pdf")).string(), bytes, 0644);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}
#endif

// An output file written in pieces: small writes, copies from input files (also of
// ranges and of more than a buffer), and nothing under the target's name until commit.
TEST_F(ReplaceFileTest, OutputFileInPiecesAppearsWholeAtCommit) {
  const std::string source = kest::base::fromFsPath(dir_ / "in.bin");
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  std::ofstream(dir_ / "in.bin", std::ios::binary) << big;
  auto input = kest::base::InputFile::open(source);
  ASSERT_TRUE(input.has_value());

  const std::string path = kest::base::fromFsPath(dir_ / "out.pdf");
  auto file = kest::base::OutputFile::create(path, 0644);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_TRUE(file->write("head|"));
  ASSERT_TRUE(file->copyFrom(*input, 10, 5));
  ASSERT_TRUE(file->write("|"));
  ASSERT_TRUE(file->copyFrom(*input, 0, big.size()));
  EXPECT_EQ(file->size(), 5 + 5 + 1 + big.size());
  EXPECT_FALSE(fs::exists(dir_ / "out.pdf"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(contents(dir_ / "out.pdf"), "head|" + big.substr(10, 5) + "|" + big);
  EXPECT_EQ(entries(), 2u) << "no temporary file may be left behind";
}

TEST_F(ReplaceFileTest, OutputFileAbandonedLeavesNothingAndAnEarlierFileAsItWas) {
  std::ofstream(dir_ / "out.pdf", std::ios::binary) << "earlier";
  std::ofstream(dir_ / "in.bin", std::ios::binary) << "short";
  auto input = kest::base::InputFile::open(kest::base::fromFsPath(dir_ / "in.bin"));
  const std::string path = kest::base::fromFsPath(dir_ / "out.pdf");
  {
    auto file = kest::base::OutputFile::create(path, 0644);
    ASSERT_TRUE(file && file->write("new bytes"));
    auto copied = file->copyFrom(*input, 2, 10);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().message(), "read " + input->path() + ": unexpected EOF");
    EXPECT_FALSE(file->writeFailed());
  }
  EXPECT_EQ(contents(dir_ / "out.pdf"), "earlier");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(ReplaceFileTest, DirectoriesMadeForAnOutputAreTakenAwayAgain) {
  fs::create_directories(dir_ / "kept");
  const std::string path = kest::base::fromFsPath(dir_ / "kept" / "made" / "deeper");
  auto made = kest::base::createDirectories(path);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(*made, (std::vector<std::string>{kest::base::fromFsPath(dir_ / "kept" / "made"), path}));
  EXPECT_TRUE(kest::base::createDirectories(path).value().empty()) << "nothing made the second time";
  kest::base::removeCreatedDirectories(*made);
  EXPECT_FALSE(fs::exists(dir_ / "kept" / "made"));
  EXPECT_TRUE(fs::exists(dir_ / "kept"));

  // A directory that holds something by then stays, and so do its parents.
  made = kest::base::createDirectories(path);
  std::ofstream(dir_ / "kept" / "made" / "file") << "x";
  kest::base::removeCreatedDirectories(*made);
  EXPECT_TRUE(fs::exists(dir_ / "kept" / "made" / "file"));
  EXPECT_FALSE(fs::exists(path));

  std::ofstream(dir_ / "plain") << "x";
  auto blocked = kest::base::createDirectories(kest::base::fromFsPath(dir_ / "plain" / "sub"));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "mkdir " + kest::base::fromFsPath(dir_ / "plain" / "sub") + ": Not a directory");
}

TEST_F(ReplaceFileTest, ScratchFilesHoldBytesWithoutAName) {
  auto scratch = kest::base::ScratchFile::create(kest::base::fromFsPath(dir_));
  ASSERT_TRUE(scratch.has_value()) << scratch.error().message();
  ASSERT_TRUE(scratch->append("first|"));
  ASSERT_TRUE(scratch->append(std::string(100000, 'x')));
  EXPECT_EQ(scratch->size(), 100006u);
  char head[6];
  EXPECT_EQ(scratch->contents().readAt(0, head, 6).value_or(0), 6u);
  EXPECT_EQ(std::string(head, 6), "first|");
#ifndef _WIN32  // there the file has a name until it is closed
  EXPECT_EQ(entries(), 0u);
#endif
}

}  // namespace
