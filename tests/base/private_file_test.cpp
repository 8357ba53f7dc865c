// Private temporary files: unique, exclusive, readable by the user only, in
// the system's temporary folder, and gone when the process ends.

#include "output_stage.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(PrivateFile, UniqueUserOnlyFilesRemovedWhenTheProcessEnds) {
  qor_test::TempDir tmp{"qor_private_"};
  const std::string folder = tmp.path().string();
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TMPDIR", folder.c_str(), 1);
    const std::string a = private_file("stem", ".log");
    const std::string b = private_file("stem", ".log");
    struct stat st {};
    const bool ok = a != b && stat(a.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600 &&
                    st.st_size == 0 && fs::path(a).parent_path() == folder &&
                    fs::path(a).filename().string().rfind("stem-", 0) == 0 &&
                    fs::path(a).extension() == ".log" && fs::exists(b);
    const char answer = ok ? '1' : '0';
    (void)!write(pipe_fd[1], &answer, 1);
    std::exit(0);
  }
  close(pipe_fd[1]);
  char answer = 0;
  EXPECT_EQ(read(pipe_fd[0], &answer, 1), 1);
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(answer, '1');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "files left behind";
}

// Folders made for outputs go at every end of the process only when they
// are empty by then, the inner before the outer; a folder that received a
// product stays with it. An exit and an interrupt alike.
TEST(PrivateFile, FoldersMadeForOutputsGoOnlyWhenEmpty) {
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "SIGINT" : "exit");
    qor_test::TempDir tmp{"qor_private_"};
    const fs::path root = tmp.path();
    fs::create_directories(root / "made/inner");
    fs::create_directories(root / "kept");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      install_cleanup_signal_handlers();
      cleanup_add_if_empty((root / "made/inner").c_str());
      cleanup_add_if_empty((root / "made").c_str());
      cleanup_add_if_empty((root / "kept").c_str());
      cleanup_add((root / "kept/scratch").c_str());
      std::FILE *fp = std::fopen((root / "kept/product").c_str(), "w");
      std::fclose(fp);
      fs::create_directory(root / "kept/scratch");
      if (interrupt)
        raise(SIGINT);
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (interrupt)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(root / "made"));
    EXPECT_TRUE(fs::exists(root / "kept/product"));
    EXPECT_FALSE(fs::exists(root / "kept/scratch"));
  }
}

} // namespace
