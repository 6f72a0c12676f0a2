#include "select/wildcard.h"

#include <gtest/gtest.h>

namespace listhop::select {
namespace {

TEST(WildcardTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.lst", "DIR1.LST", true},
      {"*.LST", "dir1.lst", true},
      {"*.lst", "dir1.lsx", false},
      {"dir?.lst", "dir1.lst", true},
      {"dir?.lst", "dir10.lst", false},
      {"dir?.lst", "dir.lst", false},
      {"*", "anything", true},
      {"*", "", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"README.*", "README", true},
      {"README.*", "README.TXT", true},
      {"README.*", "READMEX", false},
      {"*.lst", "a.b.lst", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"lists", "LISTS", true},
      {"list", "lists", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xe9*", "\xc9t\xe9", false},
      {"**a", "bba", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace listhop::select
