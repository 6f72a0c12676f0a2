// The version has one source, project(VERSION) in CMakeLists.txt: --version
// prints it, the manual page's .TH line carries it, and the banner's fixed
// "v1.10" must name its major and minor number. (The packages' names and
// versions are checked against the binary by packaging/check_packages.sh.)
#include <gtest/gtest.h>

#include <string>

#include "support/run_listhop.h"

namespace listhop::testing {
namespace {

TEST(VersionTest, BannerVersionOptionAndManualPageAgree) {
  const std::string version = LISTHOP_VERSION;
  const std::string majorMinor = version.substr(0, version.rfind('.'));

  RunResult versionRun = RunListhop({"--version"});
  EXPECT_EQ(versionRun.exitCode, 0);
  EXPECT_EQ(versionRun.out, "listhop " + version + "\n");

  RunResult usageRun = RunListhop({});
  EXPECT_EQ(usageRun.out.substr(0, usageRun.out.find('\n') + 1),
            "Listhop v" + majorMinor + " - Free DOS utility: PCBoard filelist offline reformatter.\n")
      << "the banner in src/report/report.cc names another version than CMakeLists.txt";

  std::string titleLine;
  for (const std::string& line : ReadLines(LISTHOP_MAN_PAGE)) {
    if (line.starts_with(".TH ")) titleLine = line;
  }
  EXPECT_NE(titleLine.find(" \"listhop " + version + "\" "), std::string::npos)
      << LISTHOP_MAN_PAGE << ": " << titleLine;
}

}  // namespace
}  // namespace listhop::testing
