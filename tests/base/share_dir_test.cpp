// Where the share directory is found, and the files kept there.

#include "qor.h"

#include "base_util_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using qor_test::run_child;
using qor_test::ScratchDir;
namespace fs = std::filesystem;

const std::string kProbe = std::string(QOR_TEST_PROGRAM_DIR) + "/common_args_probe";

std::string line_of(const std::string &out, const std::string &key) {
  std::size_t at = out.find(key + "=");
  if (at == std::string::npos)
    return "(missing)";
  at += key.size() + 1;
  return out.substr(at, out.find('\n', at) - at);
}

std::string real_path(const fs::path &p) {
  return fs::canonical(p).string();
}

TEST(ShareDir, EnvironmentOverrideComesFirst) {
  ScratchDir dir("share_env");
  auto r = run_child({kProbe}, {"QOR_SHARE_DIR=" + dir.str() + "/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_of(r.out, "share"), real_path(dir.path()));
  EXPECT_EQ(line_of(r.out, "bin"), real_path(QOR_TEST_PROGRAM_DIR));
}

TEST(ShareDir, InstalledTreeBesideTheProgram) {
  ScratchDir root("share_tree");
  fs::create_directories(root.path() / "bin");
  fs::create_directories(root.path() / "share" / "quorvane");
  fs::copy_file(kProbe, root.path() / "bin" / "probe");
  auto r = run_child({(root.path() / "bin" / "probe").string()}, {"QOR_SHARE_DIR="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(line_of(r.out, "share"), real_path(root.path() / "share" / "quorvane"));
  EXPECT_EQ(line_of(r.out, "bin"), real_path(root.path() / "bin"));

  // An override that names no directory is reported and passed over.
  auto bad = run_child({(root.path() / "bin" / "probe").string()},
                       {"QOR_SHARE_DIR=" + root.str("missing")});
  EXPECT_NE(bad.out.find("QOR_SHARE_DIR does not name a directory"), std::string::npos) << bad.out;
  EXPECT_EQ(line_of(bad.out, "share"), real_path(root.path() / "share" / "quorvane"));
}

TEST(ShareDir, BuildTreeProgramsUseTheSourceShare) {
  // The test programs live in the build tree, with no share/quorvane beside
  // them: the source tree's share/ is next when it exists.
  auto r = run_child({kProbe}, {"QOR_SHARE_DIR="});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string source_share = std::string(QOR_SOURCE_DIR) + "/share";
  if (fs::is_directory(source_share))
    EXPECT_EQ(line_of(r.out, "share"), real_path(source_share));
  else
    EXPECT_EQ(line_of(r.out, "share").find(QOR_SOURCE_DIR), std::string::npos);
}

TEST(ShareDir, ShareFilesAndTheRegistryStandIn) {
  // In this process the share directory is fixed at first use; work with
  // whatever it is, creating nothing inside it.
  std::string share = get_qor_share_dir();
  EXPECT_EQ(get_qor_share_dir(), get_qor_share_dir());
  char buffer[512];
  long rc = get_string_from_registry("Install_Dir", buffer);
  if (share.empty()) {
    EXPECT_NE(rc, 0);
    EXPECT_STREQ(buffer, "");
  } else {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(buffer, share);
    EXPECT_FALSE(share.ends_with("/"));
  }
  EXPECT_EQ(get_string_from_registry_ex("SOFTWARE\\Other\\", "Install_Dir", buffer), 2);
  EXPECT_STREQ(buffer, "");

  testing::internal::CaptureStdout();
  FILE *fp = fopen_share_file("no_such_share_file.txt", "r");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fp, nullptr);
  EXPECT_NE(out.find("Could not open share file: no_such_share_file.txt\n"), std::string::npos)
      << out;
  EXPECT_EQ(share_file_exists("no_such_share_file.txt"), 0);
}

} // namespace
