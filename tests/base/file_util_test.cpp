// Files and directories: image opening, copy, rename, removal, creation and
// the temporary directory.

#include "named_files.h"
#include "qor.h"
#include "fifo_writer.h"
#include "report_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using qor_test::ChildResult;
using qor_test::read_file;
using qor_test::run_in_child;
using qor_test::TempDir;
using qor_test::write_file;

namespace {

std::string read_stream(FILE *f) {
  std::string text;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    text += static_cast<char>(c);
  return text;
}

} // namespace

TEST(FileUtil, FopenImageSearchesTheImageExtensions) {
  TempDir dir;
  write_file(dir / "scene.dem", "heights");
  fs::create_directory(dir / "scene"); // a directory of the same name is passed over

  char given[512];
  std::snprintf(given, sizeof given, "%s", (dir / "scene.meta").c_str());
  FILE *f = fopenImage(given, "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_stream(f), "heights");
  EXPECT_EQ(std::string(given), dir / "scene"); // the caller's text loses ".meta"
  FCLOSE(f);

  // The constant form leaves the caller's text alone.
  const std::string constant = dir / "scene.ddr";
  f = fopenImage(constant.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  FCLOSE(f);

  // Writing: ".img" is added unless the name has a known extension.
  FCLOSE(fopenImage((dir / "new").c_str(), "wb"));
  FCLOSE(fopenImage((dir / "new.bin").c_str(), "wb"));
  EXPECT_TRUE(fs::exists(dir / "new.img"));
  EXPECT_TRUE(fs::exists(dir / "new.bin"));
  EXPECT_FALSE(fs::exists(dir / "new.bin.img"));
}

TEST(FileUtil, FopenImageFailureEndsWith102) {
  TempDir dir;
  const std::string name = dir / "absent";
  const ChildResult reading = run_in_child([&] {
    caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE; // not consulted
    fopenImage(name.c_str(), "rb");
  });
  EXPECT_EQ(reading.exit_code, 102);
  EXPECT_EQ(reading.out, "Errno 2: No such file or directory\nTried to open: invalid filename\n");
  EXPECT_EQ(reading.err, "********************** Error! ***********************\n"
                         "An error occured trying to open for reading the\nfile named '" +
                             name +
                             "'.\n\nThis could be because the file doesn't exist in this\n"
                             "directory, or you don't have read permissions for the\n"
                             "file.  I even searched for common image extensions.\n");

  const std::string in_missing_dir = dir / "no/such/dir/out";
  const ChildResult writing = run_in_child([&] { fopenImage(in_missing_dir.c_str(), "wb"); });
  EXPECT_EQ(writing.exit_code, 102);
  EXPECT_EQ(writing.out,
            "Errno 2: No such file or directory\nTried to open: " + in_missing_dir + ".img\n");
  EXPECT_NE(writing.err.find("open for write or create the\nfile named '" + in_missing_dir + "'"),
            std::string::npos);
}

// fopen_regular, for the files a program finds itself and the readers that
// seek, takes regular files only: a pipe is refused at once (an open would
// wait for a writer), a directory too; writing is left as it was.
TEST(FileUtil, ReadingOpensOnlyRegularFiles) {
  TempDir dir;
  const std::string pipe = dir / "pipe.img", plain = dir / "plain.img";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  qor_test::write_file(plain, "abc");
  struct Case {
    std::string name;
    const char *mode;
    int error; // 0: opens
  } cases[] = {{pipe, "r", ENXIO},
               {pipe, "rb", ENXIO},
               {dir.path(), "rb", EISDIR},
               {plain, "rb", 0},
               {dir / "absent", "r", ENOENT}};
  for (const Case &c : cases) {
    errno = 0;
    FILE *fp = fopen_regular(c.name.c_str(), c.mode);
    EXPECT_EQ(fp != nullptr, c.error == 0) << c.name << " " << c.mode;
    if (fp) {
      char text[4] = {};
      EXPECT_EQ(std::fread(text, 1, 3, fp), 3u); // reads block as usual
      EXPECT_STREQ(text, "abc");
      std::fclose(fp);
    } else {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
  EXPECT_TRUE(is_special_file(pipe.c_str()));
  EXPECT_FALSE(is_special_file(plain.c_str()));
  EXPECT_FALSE(is_special_file(dir.path().c_str()));

  // The image opener (a raster is read in place) names the pipe and the
  // cause.
  const ChildResult image = run_in_child([&] { fopenImage(pipe.c_str(), "rb"); });
  EXPECT_EQ(image.exit_code, 102);
  EXPECT_NE(image.err.find("It is not a regular file (it is a pipe, a device or a socket):\n" +
                           pipe + "\n"),
            std::string::npos)
      << image.err;
}

// A pipe the user named is read once, from its start to its end, by FOPEN
// (and fopen_named): opening it waits for its writer. A second opening in
// the same process would wait for a writer that has gone: it is refused,
// naming the pipe. A reader that must seek in it, or ask its size, is
// refused by name too, and the size is asked without opening the pipe.
TEST(FileUtil, NamedPipeIsReadOnceAndRefusedWhereItWouldBeSeekedOrOpenedAgain) {
  TempDir dir;
  const std::string pipe = dir / "list.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const auto feed = [&](const std::string &text) { return qor_test::feed_fifo(pipe, text); };
  // Each case in a process of its own: the pipes read are the process's.
  const ChildResult read_once = run_in_child([&] {
    alarm(20);
    std::thread writer = feed("first\nsecond\n");
    FILE *fp = FOPEN(pipe.c_str(), "r");
    const std::string text = read_stream(fp);
    FCLOSE(fp);
    writer.join();
    if (text != "first\nsecond\n")
      std::_Exit(10);
    if (!pipe_read_before(pipe.c_str()))
      std::_Exit(11);
    errno = 0;
    if (fopen_named(pipe.c_str(), "r") != nullptr || errno != ESPIPE)
      std::_Exit(12);
    FOPEN(pipe.c_str(), "r"); // refused: ends the process
    std::_Exit(13);
  });
  EXPECT_EQ(read_once.exit_code, 203) << read_once.err;
  EXPECT_NE(read_once.err.find("'" + pipe +
                               "' for reading.\n* It is a pipe that this program "
                               "has read already"),
            std::string::npos)
      << read_once.err;

  const ChildResult seek = run_in_child([&] {
    alarm(20);
    std::thread writer = feed("0123456789");
    FILE *fp = FOPEN(pipe.c_str(), "rb");
    char c;
    FREAD(&c, 1, 1, fp);
    FSEEK64(fp, 5, SEEK_SET);
    writer.join();
    std::_Exit(10);
  });
  EXPECT_EQ(seek.exit_code, 199) << seek.err;
  EXPECT_NE(seek.err.find("must move about in the file\n* '" + pipe + "',\n* which is a pipe"),
            std::string::npos)
      << seek.err;
  EXPECT_EQ(seek.err.find("Internal program error"), std::string::npos) << seek.err;

  // No writer at all: an open would wait for ever (the alarm ends it).
  const ChildResult size = run_in_child([&] {
    alarm(10);
    fileSize(pipe.c_str());
    std::_Exit(10);
  });
  EXPECT_EQ(size.exit_code, 199) << size.err;
  EXPECT_NE(size.err.find("'" + pipe + "',\n* which is a pipe"), std::string::npos) << size.err;
}

// The text of a pipe, taken once for the readers that go over a file more
// than once: every later call gives the same text without opening the pipe
// again; a regular file is read anew each time; a text beyond the limit is
// refused.
TEST(FileUtil, NamedStreamTextIsTakenFromAPipeOnce) {
  TempDir dir;
  const std::string pipe = dir / "config.cfg", plain = dir / "plain.cfg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const ChildResult twice = run_in_child([&] {
    alarm(20);
    std::thread writer([&] {
      const int fd = ::open(pipe.c_str(), O_WRONLY);
      (void)!::write(fd, "[General]\n", 10);
      ::close(fd);
    });
    std::string a, b;
    const bool first = named_stream_text(pipe.c_str(), 100, a);
    writer.join();
    const bool second = named_stream_text(pipe.c_str(), 100, b);
    FILE *fp = text_stream(b);
    const std::string streamed = fp ? read_stream(fp) : "?";
    if (fp)
      std::fclose(fp);
    std::_Exit(first && second && a == "[General]\n" && b == a && streamed == a ? 0 : 10);
  });
  EXPECT_EQ(twice.exit_code, 0) << twice.err;

  write_file(plain, "one");
  std::string text;
  ASSERT_TRUE(named_stream_text(plain.c_str(), 100, text));
  EXPECT_EQ(text, "one");
  write_file(plain, "two");
  ASSERT_TRUE(named_stream_text(plain.c_str(), 100, text));
  EXPECT_EQ(text, "two");
  errno = 0;
  EXPECT_FALSE(named_stream_text(plain.c_str(), 2, text));
  EXPECT_EQ(errno, EFBIG);
  FILE *empty = text_stream("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(std::fgetc(empty), EOF);
  std::fclose(empty);
}

TEST(FileUtil, ExistenceSizeAndCounts) {
  TempDir dir;
  write_file(dir / "a.img", "1234");
  write_file(dir / "b.meta", "");
  fs::create_directory(dir / "sub");
  EXPECT_EQ(fileExists((dir / "a.img").c_str()), 1);
  EXPECT_EQ(fileExists(dir.path().c_str()), 0);
  EXPECT_EQ(fileExists((dir / "missing").c_str()), 0);
  EXPECT_EQ(is_dir(dir.path().c_str()), 1);
  EXPECT_EQ(is_dir((dir / "a.img").c_str()), 0);
  EXPECT_EQ(extExists((dir / "a.meta").c_str(), ".img"), 1);
  EXPECT_EQ(numFiles(dir.path().c_str()), 2); // the subdirectory is not counted
  EXPECT_EQ(numFiles((dir / "missing").c_str()), 0);

  // A sparse file beyond 4 GiB has its full 64-bit size.
  const int64_t big = (int64_t{5} << 30) + 3;
  fs::resize_file(dir / "a.img", static_cast<uintmax_t>(big));
  EXPECT_EQ(fileSize((dir / "a.img").c_str()), big);

  const ChildResult here = run_in_child([&] {
    if (chdir((dir / "sub").c_str()) != 0)
      std::_Exit(10);
    write_file("only.txt", "x");
    std::_Exit(numFiles("") == 1 && numFiles(nullptr) == 1 ? 0 : 11);
  });
  EXPECT_EQ(here.exit_code, 0);
}

TEST(FileUtil, FileCopyAcrossBlockBoundaries) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{262144}, size_t{600001}}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>(i * 7 + i / 251);
    write_file(dir / "from.bin", content);
    fileCopy((dir / "from.bin").c_str(), (dir / "to.bin").c_str());
    EXPECT_EQ(read_file(dir / "to.bin"), content);
  }

  // Copying a file onto itself (here through a link) leaves it whole.
  fs::create_symlink(dir / "from.bin", dir / "alias.bin");
  fileCopy((dir / "from.bin").c_str(), (dir / "alias.bin").c_str());
  EXPECT_EQ(fs::file_size(dir / "from.bin"), 600001u);

  write_file(dir / "s.img", "pixels");
  write_file(dir / "s.meta", "meta");
  copyImgAndMeta((dir / "s").c_str(), (dir / "t").c_str());
  EXPECT_EQ(read_file(dir / "t.img"), "pixels");
  EXPECT_EQ(read_file(dir / "t.meta"), "meta");

  const ChildResult full = run_in_child([&] {
    write_file(dir / "one.bin", "some bytes");
    fileCopy((dir / "one.bin").c_str(), "/dev/full");
  });
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_NE(full.out.find("Error copying file " + (dir / "one.bin") + " -> /dev/full\n"),
            std::string::npos)
      << full.out;
}

TEST(FileUtil, RenameReplacesTheTargetOrKeepsIt) {
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "old", "old");
  EXPECT_EQ(fileRename((dir / "new").c_str(), (dir / "old").c_str()), 0);
  EXPECT_EQ(read_file(dir / "old"), "new");
  EXPECT_FALSE(fs::exists(dir / "new"));

  // A failing rename leaves the target as it was.
  EXPECT_EQ(fileRename((dir / "absent").c_str(), (dir / "old").c_str()), -1);
  EXPECT_EQ(read_file(dir / "old"), "new");
  fs::create_directory(dir / "busy");
  write_file(dir / "busy/inside", "x");
  EXPECT_EQ(fileRename((dir / "old").c_str(), (dir / "busy").c_str()), -1);
  EXPECT_EQ(read_file(dir / "old"), "new");

  write_file(dir / "a.img", "I");
  write_file(dir / "a.meta", "M");
  renameImgAndMeta((dir / "a").c_str(), (dir / "b").c_str());
  EXPECT_EQ(read_file(dir / "b.img"), "I");
  EXPECT_EQ(read_file(dir / "b.meta"), "M");
}

TEST(FileUtil, RenameAcrossFileSystemsCopiesThenRemoves) {
  // /dev/shm is a separate file system on Linux; skip where it is not.
  struct stat shm, tmp;
  TempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system";
  const std::string from = "/dev/shm/qor_rename_" + std::to_string(getpid());
  write_file(from, "payload");
  write_file(dir / "target", "old");
  EXPECT_EQ(fileRename(from.c_str(), (dir / "target").c_str()), 0);
  EXPECT_EQ(read_file(dir / "target"), "payload");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileUtil, CreateDirWalksEveryLevel) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0)
      std::_Exit(10);
    const int first = create_dir("a/b/c");
    const int again = create_dir("a/b/c");
    const int backslash = create_dir("x\\y");
    const int trailing = create_dir("t/");
    std::printf("%d %d %d %d\n", first, again, backslash, trailing);
  });
  EXPECT_EQ(r.out, "0 -1 0 -1\n"); // no warnings for levels that exist
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  EXPECT_TRUE(fs::is_directory(dir / "t"));

  write_file(dir / "file", "");
  const ChildResult blocked =
      run_in_child([&] { std::_Exit(create_dir((dir / "file/sub").c_str()) == -1 ? 0 : 10); });
  EXPECT_EQ(blocked.exit_code, 0);
  EXPECT_NE(blocked.out.find("create_dir failed to create: " + (dir / "file/sub") + "\nErr: 20 "),
            std::string::npos);
}

TEST(FileUtil, RemovalReportsHonestlyAndNeverLeavesTheTree) {
  TempDir dir;
  const ChildResult missing =
      run_in_child([&] { std::_Exit(remove_file((dir / "missing").c_str()) == 0 ? 0 : 10); });
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.out, "");

  fs::create_directories(dir / "full/sub");
  const ChildResult full =
      run_in_child([&] { std::_Exit(remove_file((dir / "full").c_str()) == -1 ? 0 : 10); });
  EXPECT_EQ(full.exit_code, 0);
  EXPECT_NE(
      full.out.find("Could not remove directory '" + (dir / "full") + "': Directory not empty\n"),
      std::string::npos);
  EXPECT_NE(full.out.find("Failed to remove directory '" + (dir / "full") + "'\n"),
            std::string::npos);

  // A tree with links that point outside it, to a directory and to a file.
  fs::create_directories(dir / "keep/inner");
  write_file(dir / "keep/precious", "data");
  write_file(dir / "keep/inner/more", "data");
  fs::create_directories(dir / "work/deep/deeper");
  write_file(dir / "work/deep/deeper/f", "x");
  fs::create_directory_symlink(dir / "keep", dir / "work/deep/to_keep");
  fs::create_symlink(dir / "keep/precious", dir / "work/to_file");
  EXPECT_EQ(remove_dir((dir / "work").c_str()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "work")));
  EXPECT_EQ(read_file(dir / "keep/precious"), "data");
  EXPECT_EQ(read_file(dir / "keep/inner/more"), "data");

  // A link given as the directory itself is removed, not followed.
  fs::create_directory_symlink(dir / "keep", dir / "link");
  EXPECT_EQ(remove_dir((dir / "link").c_str()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_TRUE(fs::exists(dir / "keep/precious"));
  // Also when it is named with a trailing slash, which makes the system follow it.
  fs::create_directory_symlink(dir / "keep", dir / "link");
  EXPECT_EQ(remove_dir((dir / "link" + "/").c_str()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_EQ(read_file(dir / "keep/precious"), "data");
  EXPECT_EQ(read_file(dir / "keep/inner/more"), "data");

  // create_clean_dir empties the directory the same way.
  fs::create_directories(dir / "run/tmp");
  fs::create_directory_symlink(dir / "keep", dir / "run/tmp/link");
  write_file(dir / "run/stale", "");
  EXPECT_EQ(create_clean_dir((dir / "run").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dir / "run"));
  EXPECT_TRUE(fs::exists(dir / "keep/precious"));

  for (const char *refused : {"", "/", "//", "/."}) {
    SCOPED_TRACE(refused);
    const ChildResult r = run_in_child(
        [&] { std::_Exit(remove_dir(refused) == -1 && create_clean_dir(refused) == -1 ? 0 : 10); });
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(FileUtil, TemporaryDirectory) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    if (std::string(get_qor_tmp_dir()) != ".")
      std::_Exit(10);
    set_qor_tmp_dir((dir.path().string() + "\\").c_str());
    if (std::string(get_qor_tmp_dir()) != dir.path().string())
      std::_Exit(11);
    set_qor_tmp_dir((dir.path().string() + "/").c_str());
    if (std::string(get_qor_tmp_dir()) != dir.path().string())
      std::_Exit(12);
    FILE *f = fopen_tmp_file("scratch.bin", "wb");
    FWRITE("abc", 1, 3, f);
    FCLOSE(f);
    if (read_file(dir / "scratch.bin") != "abc")
      std::_Exit(13);
    if (unlink_tmp_file("scratch.bin") != 0 || fs::exists(dir / "scratch.bin"))
      std::_Exit(14);
    if (unlink_tmp_file("never.bin") != 0)
      std::_Exit(15);
    set_qor_tmp_dir("/");
    if (std::string(get_qor_tmp_dir()) != "/")
      std::_Exit(16);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}
