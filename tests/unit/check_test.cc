// KVAR_CHECK: in a build with checks (debug, sanitizer, fuzz) a broken
// condition names itself and aborts; in a release build the condition is
// not even evaluated.
#include "base/check.h"

#include <gtest/gtest.h>

namespace kvar {
namespace {

TEST(Check, HoldsQuietly) {
  int evaluated = 0;
  KVAR_CHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, KVAR_CHECKS_ON ? 1 : 0);
}

TEST(Check, BrokenConditionAbortsWhereChecksAreOn) {
  int evaluated = 0;
  if (KVAR_CHECKS_ON) {
    EXPECT_DEATH(KVAR_CHECK(++evaluated == 2), "check failed: \\+\\+evaluated == 2");
  } else {
    KVAR_CHECK(++evaluated == 2);  // compiled out: neither evaluated nor fatal
    EXPECT_EQ(evaluated, 0);
  }
}

}  // namespace
}  // namespace kvar
