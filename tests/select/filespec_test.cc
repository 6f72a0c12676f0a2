/*
 * Checks how a path parameter becomes a full specification, a directory to show and a directory to
 * open. Tests of pure text handling use literal paths. Two others build a scratch tree and move
 * into it, because their results depend on the current directory, which the whole process shares
 * and a guard restores at scope end.
 */
#include "select/filespec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_listhop.h"

namespace listhop::select {
namespace {

namespace fs = std::filesystem;

// Runs the test from inside a scratch directory, and back.
struct InDirectory {
  // The initializer reads the old directory before the body moves away from it. Declare this after
  // the ScratchDir: destruction runs in reverse, so the process leaves the directory before the
  // scratch destructor runs.
  explicit InDirectory(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
  ~InDirectory() { fs::current_path(previous); }
  fs::path previous;
};

// Only whole "." and ".." components count, so "..." and "..x" stay, and a ".." at the root is
// dropped. A doubled slash survives here, while CleanRelative collapses it.
TEST(FileSpecTest, ExpandPathRemovesDotComponents) {
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {
      {"/a/../b/*.lst", "/b/*.lst"},
      {"/a/./*.*", "/a/*.*"},
      {"/../*.*", "/*.*"},
      {"/a/b/../../c", "/c"},
      {"/a/..", "/"},
      {"/a//b", "/a//b"},
      {"/a/.../b", "/a/.../b"},
      {"/a/b./c", "/a/b./c"},
      {"/a/..x/c", "/a/..x/c"},
      {"/C:/x", "/C:/x"},
      {"/a\\..\\b", "/a\\..\\b"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.path), c.full) << c.path;
}

TEST(FileSpecTest, SplitPathAtTheLastSeparator) {
  SplitParts parts = SplitPath("/srv/bbs/DIR1.LST");
  EXPECT_EQ(parts.directory, "/srv/bbs/");
  EXPECT_EQ(parts.name, "DIR1.LST");
  parts = SplitPath("/srv/a.very.long.name.that.is.not.cut.text");
  EXPECT_EQ(parts.name, "a.very.long.name.that.is.not.cut.text");
  EXPECT_EQ(SplitPath("/").directory, "/");
  EXPECT_EQ(SplitPath("/").name, "");
}

TEST(FileSpecTest, NormalizeSpecFromTheCurrentDirectory) {
  testing::ScratchDir scratch;
  // The system reports the current directory with symbolic links resolved, so the expected root
  // must be resolved too.
  const fs::path root = fs::canonical(scratch.path);
  fs::create_directories(root / "bbs" / "lists");
  testing::WriteFile(root / "bbs" / "DIR1.LST", "x");
  fs::create_directory_symlink(root / "bbs" / "lists", root / "bbs" / "linked");
  InDirectory here(root / "bbs");
  const std::string bbs = root.string() + "/bbs/";

  // An existing directory gains "*.*", while "missing.lst", which names none, is kept as the name
  // part. "linked" keeps its own name instead of its target's.
  struct Case {
    const char* parameter;
    std::string spec;
    std::string dir;
  } cases[] = {
      {"", bbs + "*.*", bbs},
      {"lists", bbs + "lists/*.*", bbs + "lists/"},
      {"lists/", bbs + "lists/*.*", bbs + "lists/"},
      {"linked", bbs + "linked/*.*", bbs + "linked/"},
      {"DIR1.LST", bbs + "DIR1.LST", bbs},
      {"missing.lst", bbs + "missing.lst", bbs},
      {"*.lst", bbs + "*.lst", bbs},
      {".", bbs + "*.*", bbs},
      {"..", root.string() + "/*.*", root.string() + "/"},
      {"lists/../*.lst", bbs + "*.lst", bbs},
      {"C:", bbs + "C:", bbs},
      {"/", "/*.*", "/"},
      {"/srv/x*/*.lst", "/srv/x*/*.lst", "/srv/x*/"},
  };
  for (const Case& c : cases) {
    FileSpecification spec = NormalizeSpec(c.parameter);
    EXPECT_EQ(spec.FileSpec, c.spec) << '"' << c.parameter << '"';
    EXPECT_EQ(spec.FileDir, c.dir) << '"' << c.parameter << '"';
  }
}

// A current directory without a name to read (removed, or deeper than the
// longest path): ExpandPath has no full name for a relative text, and the
// specification shows it relative, from "./", and opens it from the
// current directory, never from the root.
TEST(FileSpecTest, RelativeNameWithoutACurrentDirectoryNamesNothing) {
  testing::ScratchDir scratch;
  fs::create_directory(scratch.path / "gone");
  InDirectory here(scratch.path / "gone");
  // The guard must already stand inside: on POSIX the process stays in the removed directory,
  // which no longer has a path to report.
  fs::remove(scratch.path / "gone");
  EXPECT_EQ(ExpandPath("a.lst"), "");
  const FileSpecification spec = NormalizeSpec("*.lst");
  EXPECT_EQ(spec.FileSpec, "./*.lst");
  EXPECT_EQ(spec.FileDir, "./");
  EXPECT_EQ(spec.OpenDir, ".");
  EXPECT_EQ(NormalizeSpec("sub/../lists/*.lst").OpenDir, "lists/");
  EXPECT_EQ(ExpandPath("/srv/a.lst"), "/srv/a.lst");
}

// A relative name is opened from the current directory, cleaned as written.
TEST(FileSpecTest, ARelativeDirectoryIsOpenedFromTheCurrentOne) {
  struct Case {
    const char* path;
    const char* clean;
  } cases[] = {
      {"a.lst", "a.lst"},
      {"./a.lst", "a.lst"},
      {"sub/./x/*.lst", "sub/x/*.lst"},
      {"sub/../*.lst", "*.lst"},
      {"../../up/a.lst", "../../up/a.lst"},
      {"a/../../b/", "../b/"},
      {"sub//x", "sub/x"},
      {"", ""},
  };
  // In "a/../../b/" the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays, giving "../b/".
  for (const Case& c : cases) EXPECT_EQ(CleanRelative(c.path), c.clean) << c.path;
  EXPECT_EQ(NormalizeSpec("sub/x.lst").OpenDir, "sub/");
  EXPECT_EQ(NormalizeSpec("x.lst").OpenDir, ".");
  EXPECT_EQ(NormalizeSpec("/srv/bbs/x.lst").OpenDir, "/srv/bbs/");
}

}  // namespace
}  // namespace listhop::select
