// The integer division routines that the compiler calls on the ARM7TDMI, which has no divide
// instruction, in Thumb code like the rest of the program. The toolchain's own are ARM
// code, reached from Thumb through interworking veneers; these take their place in the
// image (the linker takes a symbol from the program's objects before it looks in libgcc).
//
// A division by zero gives the quotient 0 (and the dividend as the remainder), the rule the
// firmware's arithmetic relies on, instead of calling a trap handler.
//
// The quotient and remainder routines return both in r0 and r1, which is where a 64-bit
// result goes: quotient in the low word, remainder in the high one.

extern "C" {

// Restoring division: the divisor is shifted up under the dividend, then one quotient bit
// is decided per step on the way back down. Quotient in the low word, remainder in the high.
unsigned long long __aeabi_uidivmod(unsigned int dividend, unsigned int divisor) {
  if (divisor == 0) return static_cast<unsigned long long>(dividend) << 32;
  unsigned int bit = 1;
  while (divisor < dividend && (divisor & 0x80000000u) == 0) {
    divisor <<= 1;
    bit <<= 1;
  }
  unsigned int quotient = 0;
  while (bit != 0) {
    if (dividend >= divisor) {
      dividend -= divisor;
      quotient |= bit;
    }
    divisor >>= 1;
    bit >>= 1;
  }
  return (static_cast<unsigned long long>(dividend) << 32) | quotient;
}

// The quotient alone is the same routine: its caller takes r0 and leaves the remainder in r1,
// which a call may clobber anyway.
#if defined(__arm__)
asm(R"(
        .global __aeabi_uidiv
        .type   __aeabi_uidiv, %function
        .thumb_set __aeabi_uidiv, __aeabi_uidivmod
)");
#else
unsigned int __aeabi_uidiv(unsigned int dividend, unsigned int divisor) {
  return static_cast<unsigned int>(__aeabi_uidivmod(dividend, divisor));
}
#endif

// Truncating signed division: the magnitudes divided, the quotient negative when the signs
// differ, the remainder with the dividend's sign. Negation in unsigned arithmetic, so that
// -2^31 has a magnitude too.
unsigned long long __aeabi_idivmod(int dividend, int divisor) {
  const unsigned int n =
      dividend < 0 ? 0u - static_cast<unsigned int>(dividend) : static_cast<unsigned int>(dividend);
  const unsigned int d =
      divisor < 0 ? 0u - static_cast<unsigned int>(divisor) : static_cast<unsigned int>(divisor);
  const unsigned long long both = __aeabi_uidivmod(n, d);
  unsigned int quotient = static_cast<unsigned int>(both);
  unsigned int remainder = static_cast<unsigned int>(both >> 32);
  if ((dividend < 0) != (divisor < 0)) quotient = 0u - quotient;
  if (dividend < 0) remainder = 0u - remainder;
  return (static_cast<unsigned long long>(remainder) << 32) | quotient;
}

#if defined(__arm__)
asm(R"(
        .global __aeabi_idiv
        .type   __aeabi_idiv, %function
        .thumb_set __aeabi_idiv, __aeabi_idivmod
)");
#else
int __aeabi_idiv(int dividend, int divisor) {
  return static_cast<int>(static_cast<unsigned int>(__aeabi_idivmod(dividend, divisor)));
}
#endif

}  // extern "C"
