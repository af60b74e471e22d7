/*
 * Checks that the KELVANOR_VERSION build macro holds only decimal digits and exactly two dots.
 */
#include <gtest/gtest.h>

#include <string_view>

TEST(Version, IsDottedTriple) {
  constexpr std::string_view version = KELVANOR_VERSION;
  int dots = 0;
  for (char c : version) {
    if (c == '.') {
      ++dots;
    } else {
      EXPECT_TRUE(c >= '0' && c <= '9') << version;
    }
  }
  EXPECT_EQ(dots, 2) << version;
}
