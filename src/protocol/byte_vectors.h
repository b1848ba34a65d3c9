// Sixteen bytes at a time, for the scans through long texts (a list's
// lines, the text the door sends): the compiler's vector operations (GCC's
// and Clang's) work on all sixteen at once. A comparison gives -1 in every
// byte where it holds and 0 elsewhere. The bytes are signed, so the bytes
// from 80h up compare below every ASCII byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace echoreq {

using Bytes16 = std::int8_t __attribute__((vector_size(16)));

inline Bytes16 Load16(const void* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

inline void Store16(void* at, Bytes16 bytes) {
  std::memcpy(at, &bytes, sizeof bytes);
}

// One bit for each of the sixteen bytes where a comparison holds, the first
// byte's bit the lowest.
inline unsigned Mask16(Bytes16 holds) {
#if defined(__SSE2__)
  // The processor's own gathering of the bytes' top bits.
  using Chars16 = char __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128((Chars16)holds)) & 0xFFFF;
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i)
    if (holds[i] != 0) mask |= 1u << i;
  return mask;
#endif
}

// The place (0-15) of the first byte where a comparison holds, or 16 where
// it holds nowhere.
inline int FirstHolding(Bytes16 holds) {
  const unsigned mask = Mask16(holds);
  return mask == 0 ? 16 : std::countr_zero(mask);
}

// The first byte from `at` to `end` where `holds` (sixteen bytes in, a
// comparison's result out) holds, or `end`. `readable`, at or before `at`,
// is where the bytes that may be read begin: fewer than sixteen bytes to look
// at are read with some before them where those lie after it.
template <typename Holds>
const char* FindFirst16(const char* at, const char* end, Holds holds,
                        const char* readable = nullptr) {
  const auto size = end - at;
  if (size <= 0) return end;
  if (size < 16) {
    if (readable != nullptr && end - readable >= 16) {
      // The sixteen bytes that end with the text; those before `at` do not
      // count.
      const char* const last = end - 16;
      const unsigned found = Mask16(holds(Load16(last))) & (~0u << (16 - size));
      return found != 0 ? last + std::countr_zero(found) : end;
    }
    // Room of its own; what lies past the text does not count.
    char bytes[16] = {};
    std::memcpy(bytes, at, static_cast<std::size_t>(size));
    const int found = FirstHolding(holds(Load16(bytes)));
    return found < size ? at + found : end;
  }
  for (; end - at > 16; at += 16) {
    const int found = FirstHolding(holds(Load16(at)));
    if (found < 16) return at + found;
  }
  // The last sixteen bytes, some of which may have been looked at already
  // (none of them held).
  const int found = FirstHolding(holds(Load16(end - 16)));
  return found < 16 ? end - 16 + found : end;
}

}  // namespace echoreq
