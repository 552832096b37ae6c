// The image's own Thumb division routines: the quotients the compiled code gets on the
// emulated core, and both results of the quotient-and-remainder forms from the same source
// built for this machine, against the machine's own division.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/emu/emu_fixture.h"

extern "C" {
unsigned int __aeabi_uidiv(unsigned int dividend, unsigned int divisor);
unsigned long long __aeabi_uidivmod(unsigned int dividend, unsigned int divisor);
int __aeabi_idiv(int dividend, int divisor);
unsigned long long __aeabi_idivmod(int dividend, int divisor);
}

namespace corvane::testing {
namespace {

struct Division {
  std::uint32_t dividend, divisor;
};

// Extremes of both signs, exact and inexact quotients, divisors above the dividend, the
// divisor's top bit set (no room to shift it), and division by zero.
std::vector<Division> Cases() {
  std::vector<Division> cases = {{0, 1},
                                 {1, 1},
                                 {7, 2},
                                 {100, 7},
                                 {81800, 996},
                                 {0xFFFFFFFF, 1},
                                 {0xFFFFFFFF, 2},
                                 {0xFFFFFFFF, 0xFFFFFFFF},
                                 {5, 9},
                                 {0x80000000, 0x80000001},
                                 {0xFFFFFFFE, 0x80000000},
                                 {0x80000000, 0xFFFFFFFF},
                                 {0, 0},
                                 {12345, 0},
                                 {0xFFFFFFFF, 0}};
  std::mt19937 rng(7);
  const auto any_width = [&rng] { return static_cast<std::uint32_t>(rng() >> (rng() % 32)); };
  for (int i = 0; i < 200; ++i) cases.push_back({any_width(), any_width()});
  return cases;
}

// What the firmware expects: the truncating quotient and remainder, 0 for a division by
// zero with the dividend as the remainder, and -2^31 / -1 wrapping to -2^31.
std::uint32_t UnsignedQuotient(Division d) { return d.divisor == 0 ? 0 : d.dividend / d.divisor; }
std::uint32_t UnsignedRemainder(Division d) {
  return d.divisor == 0 ? d.dividend : d.dividend % d.divisor;
}
std::int32_t SignedQuotient(Division d) {
  const auto n = static_cast<std::int64_t>(static_cast<std::int32_t>(d.dividend));
  const auto m = static_cast<std::int64_t>(static_cast<std::int32_t>(d.divisor));
  return m == 0 ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(n / m));
}
std::int32_t SignedRemainder(Division d) {
  const auto n = static_cast<std::int64_t>(static_cast<std::int32_t>(d.dividend));
  const auto m = static_cast<std::int64_t>(static_cast<std::int32_t>(d.divisor));
  return static_cast<std::int32_t>(m == 0 ? n : n % m);
}

TEST(ThumbDivision, QuotientAndRemainderOfEveryCase) {
  for (const Division d : Cases()) {
    SCOPED_TRACE(::testing::Message() << d.dividend << " / " << d.divisor);
    const unsigned long long u = __aeabi_uidivmod(d.dividend, d.divisor);
    EXPECT_EQ(static_cast<std::uint32_t>(u), UnsignedQuotient(d));
    EXPECT_EQ(static_cast<std::uint32_t>(u >> 32), UnsignedRemainder(d));
    EXPECT_EQ(__aeabi_uidiv(d.dividend, d.divisor), UnsignedQuotient(d));
    const unsigned long long s = __aeabi_idivmod(static_cast<std::int32_t>(d.dividend),
                                                 static_cast<std::int32_t>(d.divisor));
    EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(s)), SignedQuotient(d));
    EXPECT_EQ(static_cast<std::int32_t>(static_cast<std::uint32_t>(s >> 32)), SignedRemainder(d));
    EXPECT_EQ(
        __aeabi_idiv(static_cast<std::int32_t>(d.dividend), static_cast<std::int32_t>(d.divisor)),
        SignedQuotient(d));
  }
}

class ThumbDivisionOnTheCoreTest : public EmuTest {};

// The routines that the image's code calls (the linker drops the others).
TEST_F(ThumbDivisionOnTheCoreTest, GivesTheQuotientsInTheImage) {
  Start();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), sim::TicksFromMillis(1)));
  int linked = 0;
  for (const char *name :
       {"__aeabi_uidiv", "__aeabi_uidivmod", "__aeabi_idiv", "__aeabi_idivmod"}) {
    const std::uint32_t address = image.Address(name);
    if (address == 0) continue;
    ++linked;
    const bool is_signed = std::string(name).find("_idiv") != std::string::npos;
    for (const Division d : Cases()) {
      SCOPED_TRACE(::testing::Message() << name << " " << d.dividend << " / " << d.divisor);
      const std::uint32_t expected =
          is_signed ? static_cast<std::uint32_t>(SignedQuotient(d)) : UnsignedQuotient(d);
      const sim::Ticks deadline = board.clock().now() + sim::TicksFromMillis(1);
      ASSERT_EQ(engine->Call(address, {d.dividend, d.divisor}, deadline), expected);
    }
  }
  EXPECT_GE(linked, 2);
  ExpectNoBusFaults();
}

}  // namespace
}  // namespace corvane::testing
