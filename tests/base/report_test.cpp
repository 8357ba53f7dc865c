// Status lines, warnings, errors, the log copy, meters, the status file and
// the stop file. Every scenario runs in a child process, which keeps the
// process-wide reporting state of one test away from the others and lets the
// fatal paths end the way they do in a program.

#include "qor.h"
#include "output_stage.h"
#include "report_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using qor_test::ChildResult;
using qor_test::read_file;
using qor_test::run_in_child;
using qor_test::TempDir;
using qor_test::write_file;

namespace {

// Compares what the reporting calls write, character by character, with texts built from the frame
// constants below. A test makes its scratch directory in the parent, then sets the reporting
// globals and makes the calls inside the lambda given to run_in_child. The parent judges the exit
// status and the captured streams, and then reads the log and status files, which outlive the
// child because the directory belongs to the parent. A check placed after a fatal call inside the
// lambda would not run, so expectations belong after run_in_child.
const std::string kErrorHead = "\n** Error: ********\n";
const std::string kErrorFoot = "** End of error **\n\n";
const std::string kWarnHead = "\n** Warning: ********\n";
const std::string kWarnFoot = "** End of warning **\n\n";

// The message goes in unchanged, so it has to bring its own line end; without one the foot would
// be expected on the message's last line.
std::string error_frame(const std::string &message) {
  return kErrorHead + message + kErrorFoot;
}
std::string warning_frame(const std::string &message) {
  return kWarnHead + message + kWarnFoot;
}

// Both globals are needed: a set logflag with a null fLog makes the reporting calls warn and use
// the console instead. Call it inside the child, so that the parent's own log state stays
// untouched. The file is opened for appending and is not closed here.
void open_log(const std::string &path) {
  fLog = std::fopen(path.c_str(), "a");
  logflag = 1;
}

} // namespace

TEST(Report, ErrorFrameGoesToConsoleAndLogAndMarksTheStatusFile) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    open_log(dir / "run.log");
    set_status_file((dir / "status").c_str());
    // Puts other text in the status file first, so that finding exactly "Error" at the end shows
    // that the fatal path replaced it.
    update_status("Step 2 of 5");
    quietflag = 2; // errors print at every quiet level
    qorPrintError("Cannot read %s (%d bytes)\n", "scene.img", 42);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, error_frame("Cannot read scene.img (42 bytes)\n"));
  EXPECT_EQ(read_file(dir / "run.log"), error_frame("Cannot read scene.img (42 bytes)\n"));
  EXPECT_EQ(read_file(dir / "status"), "Error");
}

// A file written inside an output's private folder is named in every message
// (and the log) by its final name: the staged name is gone when it is read.
TEST(Report, StagedNamesAreShownUnderTheirFinalNames) {
  TempDir dir;
  const std::string out_dir = dir / "out";
  std::filesystem::create_directory(out_dir);
  const ChildResult r = run_in_child([&] {
    // The second stage has a relative name, scene.xml, so the working directory must be the
    // scratch directory before it is made. The change is confined to the child.
    std::filesystem::current_path(dir.path());
    open_log(dir / "run.log");
    OutputStage stage(out_dir + "/vpout.meta");
    OutputStage here("scene.xml");
    const std::string staged = stage.staged();
    qorPrintStatus("Writing InSAR metadata (%s) ...\n", here.staged().c_str());
    qorPrintWarning("Only the metadata (%s) was made.\n", staged.c_str());
    // Two staged names in one message, one from a full path and one from a bare name, check that
    // the translation does not stop after the first.
    qorPrintError("Cannot write %s or %s\n", staged.c_str(), here.staged().c_str());
  });
  EXPECT_EQ(r.exit_code, 1);
  const std::string expected =
      "Writing InSAR metadata (scene.xml) ...\n" +
      warning_frame("Only the metadata (" + out_dir + "/vpout.meta) was made.\n") +
      error_frame("Cannot write " + out_dir + "/vpout.meta or scene.xml\n");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(read_file(dir / "run.log"), expected);
  // Looks for the private folder's name prefix on its own, which would catch a remnant of a staged
  // path even if the expected text above were changed.
  EXPECT_EQ(r.out.find(".qor_stage-"), std::string::npos);
}

TEST(Report, QuietLevelsDecideTheConsoleWhileTheLogGetsEverything) {
  struct Case {
    int quiet;
    std::string console;
  };
  const std::string status = "status line\n";
  const std::string warning = warning_frame("careful\n");
  const std::string forced = "forced line\n";
  // Level 0 shows all three kinds, level 1 drops the status line, and level 2 drops the warning as
  // well. The forced line stays at each of these levels.
  const Case cases[] = {
      {0, status + warning + forced},
      {1, warning + forced},
      {2, forced},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("quietflag " + std::to_string(c.quiet));
    TempDir dir;
    const ChildResult r = run_in_child([&] {
      quietflag = c.quiet;
      open_log(dir / "run.log");
      qorPrintStatus("status %s\n", "line");
      qorPrintWarning("careful\n");
      qorForcePrintStatus("forced %s\n", "line");
      qorPrintToLogOnly("log only\n");
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.console);
    // The same log text is expected for all three cases, in the order of the calls, which shows
    // that quietflag filters the console alone.
    EXPECT_EQ(read_file(dir / "run.log"), status + warning + forced + "log only\n");
  }
}

// A quiet run shows a warning that repeats the one before it once and then
// says how often it came again; the log keeps every one, and a run that is
// not quiet shows every one.
TEST(Report, QuietRunShowsARepeatedWarningOnce) {
  const std::string a = warning_frame("edge of the grid\n");
  const std::string b = warning_frame("other\n");
  const std::string error = error_frame("end\n");
  struct Case {
    int quiet;
    std::string console;
  };
  // With quietflag 1 the six warnings run a a a b a a. The first a is shown and two repeats are
  // counted; b brings out "2 more times" and is shown itself. The next a is shown again, because b
  // came between, and its one repeat is announced in the singular when the error arrives.
  const Case cases[] = {
      {1, a + "(The warning above came 2 more times.)\n\n" + b + a +
              "(The warning above came 1 more time.)\n\n" + error},
      {0, a + a + a + b + a + a + error},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("quietflag " + std::to_string(c.quiet));
    TempDir dir;
    const ChildResult r = run_in_child([&] {
      quietflag = c.quiet;
      open_log(dir / "run.log");
      for (const char *text : {"edge of the grid\n", "edge of the grid\n", "edge of the grid\n",
                               "other\n", "edge of the grid\n", "edge of the grid\n"})
        qorPrintWarning("%s", text);
      // Besides ending the child, this error brings out the count still pending for the last
      // warning; no other warning follows that could do it.
      qorPrintError("end\n");
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(read_file(dir / "run.log"), a + a + a + b + a + a + error);
  }
}

TEST(Report, LogFlagWithoutAnOpenLogWarnsOnceAndFallsBackToTheConsole) {
  const ChildResult r = run_in_child([] {
    logflag = 1;
    fLog = nullptr;
    qorPrintStatus("first\n");
    qorPrintStatus("second\n");
    printLog("never written anywhere\n");
    qorPrintToLogOnly("nor this\n");
  });
  EXPECT_EQ(r.exit_code, 0);
  // The warning stands before "first" because the first status call discovers the missing log. The
  // second call does not repeat it, and the texts meant only for the log appear nowhere.
  EXPECT_EQ(r.out,
            warning_frame("Error writing to log file: invalid file pointer\n") + "first\nsecond\n");
}

TEST(Report, StopFileEndsTheRunAtTheNextStatusLine) {
  TempDir dir;
  // The file is in place before the child starts, so the very first status line already meets it.
  write_file(dir / "stop.txt", "");
  const ChildResult r = run_in_child([&] {
    quietflag = 1; // the stop file is honoured at every quiet level
    // This is the directory in which stop.txt is looked for, so it has to be set before the first
    // status call.
    set_qor_tmp_dir(dir.path().c_str());
    set_status_file((dir / "status").c_str());
    open_log(dir / "run.log");
    qorPrintStatus("Working on %s\n", "tile 3");
    qorPrintStatus("never reached\n");
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, error_frame("Interrupted by user.\n"));
  // The status line that meets the stop file is still logged before the run ends. On the console
  // it is missing only because quietflag is 1.
  EXPECT_EQ(read_file(dir / "run.log"),
            "Working on tile 3\n" + error_frame("Interrupted by user.\n"));
  EXPECT_EQ(read_file(dir / "status"), "Error");
  // The stop file is used up by the run it ends; if it stayed, the next run with the same
  // directory would end at once too.
  EXPECT_FALSE(std::filesystem::exists(dir / "stop.txt"));
}

TEST(Report, LineMeterPrintsEvery128thLineAndLogsOnlyTheFinalOne) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    set_qor_tmp_dir(dir.path().c_str());
    open_log(dir / "run.log");
    // The meter takes a line index counted from zero and shows the index plus one, so index 0
    // reads as 1 and index 999 as 1000.
    for (int line = 0; line < 1000; ++line)
      qorLineMeter(line, 1000);
  });
  EXPECT_EQ(r.exit_code, 0);
  // Index 0 gives the first meter, then the counts 128, 256 and so on up to 896 give seven more.
  // Those seven have three digits, so the fixed padding in the loop fits them. The final text is
  // one letter shorter and has one more blank, which keeps the numbers in the same column after
  // the carriage return.
  std::string expected = "\rProcessing     1 of  1000 lines.";
  for (int n = 128; n < 1000; n += 128)
    expected += "\rProcessing   " + std::to_string(n) + " of  1000 lines.";
  expected += "\rProcessed   1000 of  1000 lines.\n";
  EXPECT_EQ(r.out, expected);
  // The log copy has no carriage return and ends in an extra empty line, unlike the console text.
  EXPECT_EQ(read_file(dir / "run.log"), "Processed   1000 of  1000 lines.\n\n");

  // With a single line the first is also the last, and only the final form is printed.
  const ChildResult single = run_in_child([] { qorLineMeter(0, 1); });
  EXPECT_EQ(single.out, "\rProcessed      1 of     1 lines.\n");
}

TEST(Report, LineMeterLooksForTheStopFileEvery640Lines) {
  TempDir dir;
  write_file(dir / "stop.txt", "");
  const ChildResult r = run_in_child([&] {
    set_qor_tmp_dir(dir.path().c_str());
    for (int line = 0; line < 1000; ++line)
      qorLineMeter(line, 1000);
  });
  EXPECT_EQ(r.exit_code, 1);
  // 640 is 5 times 128, so the meter for that line is printed just before the stop file is found.
  // The file existed from the start, yet the earlier meters, such as 128 and 512, did not end the
  // run.
  const std::string last_meter = "\rProcessing   640 of  1000 lines.";
  // The error head begins with a line end, so the cut leaves the meter text alone, without a
  // trailing newline.
  const std::string before_error = r.out.substr(0, r.out.find(kErrorHead));
  EXPECT_TRUE(before_error.ends_with(last_meter)) << before_error;
  EXPECT_NE(r.out.find(error_frame("Interrupted by user.\n")), std::string::npos);
}

TEST(Report, PercentMeterShowsOnlyGrowingWholePercents) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    set_qor_tmp_dir(dir.path().c_str());
    open_log(dir / "run.log");
    // 0.004 is still 0 percent and prints nothing new, and 0.995 is cut to 99, not rounded to 100.
    // After 100 the second 0.0 prints nothing but starts the meter afresh, which is why 0.01 then
    // shows 1% although it is below 100.
    for (double f : {0.0, 0.004, 0.995, 1.0, 0.0, 0.01})
      qorPercentMeter(f);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\rProcessed   0%\rProcessed  99%\rProcessed 100%\n\rProcessed   1%");
  EXPECT_EQ(read_file(dir / "run.log"), "Processed 100%\n\n");

  // The stop file is looked for at multiples of ten percent only.
  write_file(dir / "stop.txt", "");
  const ChildResult stopped = run_in_child([&] {
    set_qor_tmp_dir(dir.path().c_str());
    quietflag = 1;
    qorPercentMeter(0.05);
    qorPercentMeter(0.09);
    // Marks the place on the console: 5 and 9 percent have passed with the stop file present, and
    // the run must end only at the next call, with 10 percent. The meter's own text is absent
    // because quietflag is 1.
    qorForcePrintStatus("still running\n");
    qorPercentMeter(0.10);
  });
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_EQ(stopped.out, "still running\n" + error_frame("Interrupted by user.\n"));
}

TEST(Report, ReportDispatchesByItsLevelArgument) {
  struct Case {
    report_level_t level;
    std::string console;
    std::string log;
  };
  // A status or a warning reaches the console and the log alike, the log level skips the console,
  // and the none level writes to neither. The error level is tested apart, since it ends the child
  // with status 1.
  const Case cases[] = {
      {REPORT_LEVEL_NONE, "", ""},
      {REPORT_LEVEL_LOG, "", "value 7\n"},
      {REPORT_LEVEL_STATUS, "value 7\n", "value 7\n"},
      {REPORT_LEVEL_WARNING, warning_frame("value 7\n"), warning_frame("value 7\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    TempDir dir;
    const ChildResult r = run_in_child([&] {
      g_report_level = REPORT_LEVEL_NONE; // not consulted by qorReport
      open_log(dir / "run.log");
      qorReport(c.level, "value %d\n", 7);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(read_file(dir / "run.log"), c.log);
  }
  const ChildResult fatal = run_in_child([] { qorReport(REPORT_LEVEL_ERROR, "value %d\n", 7); });
  EXPECT_EQ(fatal.exit_code, 1);
  EXPECT_EQ(fatal.out, error_frame("value 7\n"));

  // A message longer than the shared scratch text is not cut.
  const std::string long_text(10000, 'x');
  const ChildResult longer =
      run_in_child([&] { qorReport(REPORT_LEVEL_STATUS, "%s", long_text.c_str()); });
  EXPECT_EQ(longer.out, long_text);
}

TEST(Report, ErrorMaybeIsSilencedByReportLevelNone) {
  const ChildResult silent = run_in_child([] {
    g_report_level = REPORT_LEVEL_NONE;
    qorPrintErrorMaybe("odd value %d\n", 3);
  });
  EXPECT_EQ(silent.exit_code, 0);
  EXPECT_EQ(silent.out, "");
  // The same call without the change of g_report_level ends the child. The child above changed
  // only its own copy, so nothing has to be put back here.
  const ChildResult fatal = run_in_child([] { qorPrintErrorMaybe("odd value %d\n", 3); });
  EXPECT_EQ(fatal.exit_code, 1);
  EXPECT_EQ(fatal.out, error_frame("odd value 3\n"));
}

TEST(Report, AssertionsFillTheMessageAndPrintOutsideTextVerbatim) {
  const ChildResult passed = run_in_child([] { require_function("a.cpp", 1, 1, "ok", "no"); });
  EXPECT_EQ(passed.exit_code, 0);
  EXPECT_EQ(passed.out, "");

  // Percent signs in the file name or condition are not format directives.
  const ChildResult failed = run_in_child(
      [] { require_function("dir%s/lines.cpp", 12, 0, "n % 2 == 0", "odd count %d\n", 41); });
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out,
            error_frame("dir%s/lines.cpp:12: failed assertion `n % 2 == 0'\nodd count 41\n"));

  const ChildResult died = run_in_child([] { die_function("x.cpp", 9, "state %s\n", "lost"); });
  EXPECT_EQ(died.exit_code, 1);
  EXPECT_EQ(died.out, error_frame("At source file x.cpp line 9: state lost\n"));
}

TEST(Report, PrintErrEndsWithFailureStatus) {
  TempDir dir;
  const ChildResult r = run_in_child([&] {
    open_log(dir / "run.log");
    std::snprintf(errbuf, sizeof errbuf, "Matrix is singular (%d)\n", 3);
    printErr(errbuf);
  });
  EXPECT_EQ(r.exit_code, 1);
  // The text goes to standard error without a frame and leaves standard output empty, unlike
  // qorPrintError, whose framed text is expected on standard output.
  EXPECT_EQ(r.err, "Matrix is singular (3)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / "run.log"), "Matrix is singular (3)\n");
}

TEST(Report, StatusFileIsWrittenOnlyWhileAPathIsHeld) {
  TempDir dir;
  const std::string status = dir / "status";
  const ChildResult r = run_in_child([&] {
    update_status("before");
    set_status_file("");
    update_status("still nothing");
    // A failed EXPECT in the child would be recorded there and lost to the parent. The child
    // therefore reports through exit codes: 10 for a file written too early, 11 for wrong content
    // after the rewrite.
    if (std::filesystem::exists(status))
      std::_Exit(10);
    set_status_file(status.c_str());
    update_status("Processing a long step name %d", 1);
    update_status("Step %d", 2); // rewritten, not appended
    if (read_file(status) != "Step 2")
      std::_Exit(11);
    status_off();
    update_status("off");
    // Writing is switched on again before the path is cleared, so that "after clear" is kept out
    // by the missing path and not by status_off. The file must still hold "Step 2" at the end.
    status_on();
    clear_status_file();
    update_status("after clear");
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(status), "Step 2");
}
