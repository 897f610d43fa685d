// The processor check asks cpuid and XCR0 itself; a wrong bit there would
// pick the AVX2 line-end finder on a processor without it, or never pick it,
// and every other test would still pass. The compiler's own check is the
// reference, in the builds where it is there to ask.
#include "mapfile/compiler.h"

#include <gtest/gtest.h>

namespace zentril {
namespace {

TEST(Compiler, ProcessorHasAvx2AgreesWithTheCompilersCheck) {
#if defined(ZENTRIL_HAS_AVX2)
  __builtin_cpu_init();
  EXPECT_EQ(ProcessorHasAvx2(), __builtin_cpu_supports("avx2") != 0);
#else
  EXPECT_FALSE(ProcessorHasAvx2());
  GTEST_SKIP() << "this build has no AVX2 line-end finder";
#endif
}

}  // namespace
}  // namespace zentril
