// The allocation and stream wrappers: exit codes, framed texts, and the
// returns under BEHAVIOR_ON_ERROR_CONTINUE.

#include "qor.h"
#include "report_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

using qor_test::ChildResult;
using qor_test::read_file;
using qor_test::run_in_child;
using qor_test::TempDir;
using qor_test::write_file;

namespace {

// Gives the address exactly as "%p" prints it, so a test can search an error message for it. The
// text only has meaning inside the process that owns the stream, so the children below print it
// themselves.
std::string pointer_text(const void *p) {
  char text[64];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Follows the closing brace directly. The message passed in ends with its own newline, so the
// brace starts a new line and this text continues on it.
const std::string kProgrammerErrorTail =
    "*     This isn't supposed to make sense to users, but\n"
    "* you as a user aren't supposed to see this.\n"
    "* Please contact QOR via email at quorvane-support@example.org.\n"
    "**     Program terminating... internal program error.\n";

// Builds the whole expected box, so tests can compare standard error for equality. The text goes
// in unchanged between the braces, including its final newline: "X\n" becomes "* {X", then "}*
// This isn't supposed...".
std::string programmer_error_box(const std::string &text) {
  return "********* ERROR!  Internal program error *******\n* \n"
         "*     The following programmer error occured:\n* {" +
         text + "}" + kProgrammerErrorTail;
}

} // namespace

TEST(FileWrappers, FopenOfAMissingFile) {
  TempDir dir;
  const std::string name = dir / "missing.img";
  // The part of the message that both modes print. Under ABORT the advice and the terminating line
  // follow it; under CONTINUE it stands alone, on standard error and in the log.
  const std::string head = "*****  ERROR!  Cannot Open File! *******\n* \n"
                           "*    This program tried to open the file named\n* '" +
                           name +
                           "' for reading.\n* This file does not exist or cannot be opened.\n";

  // No mode is set here, so this child also shows that ending the process is the default.
  const ChildResult aborted = run_in_child([&] { FOPEN(name.c_str(), "rb"); });
  EXPECT_EQ(aborted.exit_code, 203);
  EXPECT_EQ(aborted.err, head + "* Please check the file name and try again.\n"
                                "**   Program terminating... Cannot open file.\n");

  TempDir log_dir;
  const ChildResult continued = run_in_child([&] {
    // The log lives in a second folder, apart from the missing image. Status 10 would mean that
    // FOPEN returned a stream; a null return lets the child run to its end and report 0.
    caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;
    fLog = std::fopen((log_dir / "run.log").c_str(), "a"); // copied whatever logflag says
    if (FOPEN(name.c_str(), "rb") != nullptr)
      std::_Exit(10);
  });
  EXPECT_EQ(continued.exit_code, 0);
  EXPECT_EQ(continued.err, head);
  EXPECT_EQ(read_file(log_dir / "run.log"), head);

  // A directory is not a file, even though the C library would open it.
  const ChildResult directory = run_in_child([&] { FOPEN(dir.path().c_str(), "r"); });
  EXPECT_EQ(directory.exit_code, 203);

  // "x" is neither a plain read nor a write mode, so the message quotes the mode itself instead of
  // saying "for reading". CONTINUE is set, and only the wording is checked.
  const ChildResult odd_mode = run_in_child([&] {
    caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;
    FOPEN(name.c_str(), "x");
  });
  EXPECT_NE(odd_mode.err.find("' in the unknown way 'x'.\n"), std::string::npos);
}

TEST(FileWrappers, FreadPastTheEnd) {
  TempDir dir;
  const std::string name = dir / "six.bin";
  write_file(name, "abcdef");

  // The file holds 6 bytes and the elements are 4 bytes wide, so one whole element is read and 2
  // bytes are left over. That count leaves the child as its exit status. The explicit flush is
  // needed because _Exit does not write out buffered standard output.
  const ChildResult continued = run_in_child([&] {
    caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;
    FILE *f = FOPEN(name.c_str(), "rb");
    std::printf("%s", pointer_text(f).c_str());
    std::fflush(stdout);
    int32_t values[10];
    std::_Exit(static_cast<int>(FREAD(values, 4, 10, f)));
  });
  // The whole request (10 x 4 bytes) is named; the whole elements read are returned.
  EXPECT_EQ(continued.exit_code, 1);
  // The address went to standard output in this child, so standard error must hold the warning and
  // nothing else.
  EXPECT_EQ(continued.err,
            "Warning: Read past end of file (40 bytes asked of the file " + name + ")\n");

  // Here the address goes to standard error, as a first line ahead of the message. The parent cuts
  // it off as p and can then check that it does not come back in the text.
  const ChildResult aborted = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "rb");
    std::fprintf(stderr, "%s\n", pointer_text(f).c_str());
    int32_t values[10];
    FREAD(values, 4, 10, f);
  });
  EXPECT_EQ(aborted.exit_code, 204);
  // The message names the file, not the stream's address.
  const std::string p = aborted.err.substr(0, aborted.err.find('\n'));
  EXPECT_EQ(aborted.err, p +
                             "\n*****  ERROR!  Read past end of file! *******\n* \n"
                             "*    This program tried to read 40 bytes past\n"
                             "* the end of the file " +
                             name +
                             ".\n"
                             "*    The file is shorter than its size parameters say: you\n"
                             "* might want to check any image-size related parameters\n"
                             "* (the metadata, or what you passed to the program).\n"
                             "**    Program terminating... Attempted read past end of file.\n");
  // The search starts after the first line, since p itself is found at position 0.
  EXPECT_EQ(aborted.err.find(p, p.size()), std::string::npos);
}

TEST(FileWrappers, FreadReadErrorIsNotAnEndOfFile) {
  TempDir dir;
  const std::string name = dir / "w.bin";
  const ChildResult r = run_in_child([&] {
    // fread returns a short count both for an error and at the end of a file, so the wrapper has
    // to tell them apart. A failed read ends with 205, a short file with 204.
    FILE *f = FOPEN(name.c_str(), "wb"); // reading a write-only stream fails
    char byte;
    FREAD(&byte, 1, 1, f);
  });
  EXPECT_EQ(r.exit_code, 205);
  EXPECT_NE(r.err.find("*  encountered the following error:\nBad file descriptor\n"
                       "* Note that this was NOT a read-past end of file error.\n"
                       "**   Program terminating... Error encounter while reading.\n"),
            std::string::npos)
      << r.err;
}

TEST(FileWrappers, FreadCheckedNamesTheMissingBytes) {
  TempDir dir;
  const std::string name = dir / "six.bin";
  write_file(name, "abcdef");
  // With the last argument 0, a short read is fatal, and the report goes to standard output. The
  // missing amount is counted in whole elements: 10 asked, 1 read, so 9 x 4 = 36 bytes, not the 34
  // that a plain byte count would give.
  const ChildResult strict = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "rb");
    int32_t values[10];
    FREAD_CHECKED(values, 4, 10, f, 0);
  });
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "\n** Error: ********\nFile too short.  FREAD_CHECKED attempted to read "
                        "36 bytes past end of file\n** End of error **\n\n");

  // With the last argument 1, the short count is returned. The status is 1 again, but here it is
  // the number of elements read and not a failure code.
  const ChildResult lenient = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "rb");
    int32_t values[10];
    std::_Exit(static_cast<int>(FREAD_CHECKED(values, 4, 10, f, 1)));
  });
  EXPECT_EQ(lenient.exit_code, 1);

  // The lenient flag does not excuse an element size of 0; that still ends the process with status
  // 1.
  const ChildResult zero_size = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "rb");
    int32_t values[10];
    FREAD_CHECKED(values, 0, 10, f, 1);
  });
  EXPECT_EQ(zero_size.exit_code, 1);
  EXPECT_NE(zero_size.out.find("Programmer error: Invalid data size (0) passed to FREAD_CHECKED\n"),
            std::string::npos);
}

TEST(FileWrappers, FwriteFailureEndsWith206) {
  // /dev/full can be opened for writing, but each write to it fails as on a full disk. Buffering
  // is switched off before the first write so that the failure happens inside FWRITE; otherwise
  // the 8 bytes would sit in the buffer and count as written.
  const ChildResult r = run_in_child([] {
    FILE *f = FOPEN("/dev/full", "wb");
    std::setvbuf(f, nullptr, _IONBF, 0);
    const char data[8] = {};
    FWRITE(data, 4, 2, f);
  });
  EXPECT_EQ(r.exit_code, 206);
  // The file and the cause, in words.
  EXPECT_NE(r.err.find("*   This program tried to write 8 bytes to\n* the file /dev/full.  This "
                       "writing failed, because:\nthe disk is full\n* The most common cause"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("**   Program terminating... error during file write.\n"));
}

// What is still buffered when a written file is closed can fail too (a full
// disk): that is a failed write, not a quiet loss of the file's end.
TEST(FileWrappers, FcloseOfABufferedWriteThatFails) {
  // The stream keeps its buffer this time, so fputs succeeds and the device refuses the text only
  // when FCLOSE flushes it. The status is the same 206 as for a direct write failure.
  const ChildResult r = run_in_child([] {
    FILE *f = FOPEN("/dev/full", "w");
    std::fputs("the last lines of a report\n", f);
    FCLOSE(f);
  });
  EXPECT_EQ(r.exit_code, 206);
  EXPECT_NE(r.err.find("could not finish writing\n* the file /dev/full, because:\nthe disk is "
                       "full\n"),
            std::string::npos)
      << r.err;
  // A stream only read is closed without a word.
  TempDir dir;
  const std::string name = dir / "in.txt";
  write_file(name, "abc");
  // One byte of three is read, so the stream is closed in the middle of the file. The return value
  // of FCLOSE becomes the exit status.
  const ChildResult read = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "r");
    char c;
    FREAD(&c, 1, 1, f);
    std::_Exit(FCLOSE(f));
  });
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.err, "");
}

TEST(FileWrappers, SeeksAndPositions) {
  TempDir dir;
  const std::string name = dir / "sparse.bin";
  // Offsets beyond 4 GiB keep all their bits.
  const ChildResult big = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "wb");
    // The offset is 5368709127. Cut to 32 bits it would become 1073741831, and the position check
    // would fail. The constant has to be 64 bits wide before the shift, because 5 << 30 does not
    // fit an int. Seeking past the end leaves a hole, so the file takes little disk space.
    const int64_t offset = (int64_t{5} << 30) + 7;
    FSEEK64(f, offset, SEEK_SET);
    FWRITE("x", 1, 1, f);
    std::_Exit(FTELL64(f) == offset + 1 ? 0 : 10);
  });
  EXPECT_EQ(big.exit_code, 0);

  // An unseekable stream: -1 under CONTINUE, programmer error under ABORT.
  const auto seek_pipe = [](behavior_on_error_t mode) {
    // Status 0 means FSEEK64 returned -1, 11 that it returned something else, and 10 that no pipe
    // could be made. Under ABORT the process ends inside FSEEK64, so none of these is reached.
    return run_in_child([mode] {
      caplib_behavior_on_error = mode;
      int fds[2];
      if (pipe(fds) != 0)
        std::_Exit(10);
      FILE *f = fdopen(fds[0], "rb");
      std::_Exit(FSEEK64(f, 12345, SEEK_SET) == -1 ? 0 : 11);
    });
  };
  const ChildResult continued = seek_pipe(BEHAVIOR_ON_ERROR_CONTINUE);
  EXPECT_EQ(continued.exit_code, 0);
  // The offset line comes first in both modes. CONTINUE prints the bare message after it, ABORT
  // the same message inside the box.
  EXPECT_EQ(continued.err,
            "The file offset passed is: 12345\nStream passed to FSEEK64 is not seekable.\n");
  const ChildResult aborted = seek_pipe(BEHAVIOR_ON_ERROR_ABORT);
  EXPECT_EQ(aborted.exit_code, 199);
  EXPECT_EQ(aborted.err, "The file offset passed is: 12345\n" +
                             programmer_error_box("Stream passed to FSEEK64 is not seekable.\n"));

  // Opens the file that the first child of this test created, so that child must run before this
  // one. 7 is none of the SEEK_ constants, which is why the message shows UNKNOWN.
  const ChildResult whence = run_in_child([&] {
    FILE *f = FOPEN(name.c_str(), "rb");
    FSEEK(f, 0, 7);
  });
  EXPECT_EQ(whence.exit_code, 199);
  EXPECT_EQ(whence.err, programmer_error_box("Invalid whence value (UNKNOWN) passed to FSEEK.\n"));
}

TEST(FileWrappers, MissingBuffersAndStreamsAreProgrammerErrors) {
  // Pairs a faulty call with the message it must give. std::function lets lambdas with and without
  // captures share one table.
  struct Case {
    const char *what;
    std::function<void()> call;
  };
  char byte = 0;
  // Each call has exactly one null argument; stdin, stdout and byte fill the other places, so the
  // message can only be about the missing one.
  const Case cases[] = {
      {"NULL data buffer passed to FREAD.\n", [] { FREAD(nullptr, 1, 1, stdin); }},
      {"NULL file pointer passed to FREAD.\n", [&] { FREAD(&byte, 1, 1, nullptr); }},
      {"NULL data buffer passed to FWRITE.\n", [] { FWRITE(nullptr, 1, 1, stdout); }},
      {"NULL file pointer passed to FWRITE.\n", [&] { FWRITE(&byte, 1, 1, nullptr); }},
      {"NULL file pointer passed to FSEEK.\n", [] { FSEEK(nullptr, 0, SEEK_SET); }},
      {"NULL file pointer passed to FSEEK64.\n", [] { FSEEK64(nullptr, 0, SEEK_SET); }},
      {"NULL file pointer passed to FTELL64.\n", [] { FTELL64(nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A null argument ends the process even under CONTINUE, unlike the unseekable stream above,
    // where FSEEK64 returns -1.
    const ChildResult r = run_in_child([&] {
      caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE; // no effect here
      c.call();
    });
    EXPECT_EQ(r.exit_code, 199);
    EXPECT_EQ(r.err, programmer_error_box(c.what));
  }
}

TEST(FileWrappers, BailAndAllocationFailure) {
  // bail formats its arguments as printf does and has its own exit status, 198.
  const ChildResult bailed = run_in_child([] { bail("Unknown projection %d\n", 99); });
  EXPECT_EQ(bailed.exit_code, 198);
  EXPECT_EQ(bailed.err,
            "***************** ERROR!  *******\n* \n*     The following error occured:\n"
            "* Unknown projection 99\n**     Program terminating...\n");

  // The size asked for is shown whole, far beyond 2 GiB. The death test runs
  // in a fresh process, where the sanitizer's allocator lets malloc fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The value is copied into a string because setenv may invalidate the pointer from getenv. The
  // option must be set before the death test starts its process, which inherits the environment.
  const std::string saved = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1").c_str(), 1);
  // FREE would run only if MALLOC returned, and status 200 shows that it did not. The expected
  // text is a regular expression, hence the escaped star and dots.
  EXPECT_EXIT(FREE(MALLOC(SIZE_MAX - 4096)), ::testing::ExitedWithCode(200),
              "\\* system has\\.  It was asking for " + std::to_string(SIZE_MAX - 4096) +
                  " bytes of memory\\.");
  // The product of count and size does not fit size_t. With 64 bits, wrapping would give SIZE_MAX
  // - 3; the message must show SIZE_MAX instead, so the size is capped.
  EXPECT_EXIT(FREE(CALLOC(SIZE_MAX / 2, 4)), ::testing::ExitedWithCode(200),
              "It was asking for " + std::to_string(SIZE_MAX) + " bytes");
  setenv("ASAN_OPTIONS", saved.c_str(), 1);
}

TEST(FileWrappers, StringCopiesAndFrees) {
  EXPECT_EQ(STRDUP(nullptr), nullptr);
  EXPECT_EQ(STRDUP_PLUS(nullptr, 4), nullptr);
  // The second argument is room beyond the string and its terminator: 5 + 4 + 1 = 10 bytes, which
  // "scene.img" fills exactly.
  char *copy = STRDUP_PLUS("scene", 4);
  std::strcat(copy, ".img"); // the extra room is usable
  EXPECT_STREQ(copy, "scene.img");
  FREE(copy);
  FREE(nullptr);
  // CALLOC leaves the unused entries null, and FREE_BANDS must cope with them. Filling the first
  // and last slots makes it cover the whole range. It also releases the array itself, so there is
  // no FREE(bands) here.
  void **bands = static_cast<void **>(CALLOC(QOR_MAX_BANDS, sizeof(void *)));
  // malloc may return null for a size of 0, and MALLOC must not take that for running out of
  // memory.
  bands[0] = MALLOC(0);
  bands[QOR_MAX_BANDS - 1] = MALLOC(16);
  FREE_BANDS(bands);
  FREE_BANDS(nullptr);
}
