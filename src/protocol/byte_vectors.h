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

// The two halves of a comparison's result, the first eight bytes first.
struct Halves16 {
  std::uint64_t first;
  std::uint64_t second;
};
inline Halves16 HalvesOf(Bytes16 holds) {
  Halves16 halves;
  std::memcpy(&halves, &holds, sizeof halves);
  return halves;
}

// The place (0-7) of the first byte of a half that is not 0; the half is
// not 0.
inline int FirstInHalf(std::uint64_t half) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(half) / 8;
  } else {
    return std::countl_zero(half) / 8;
  }
}

// The place (0-15) of the first byte where a comparison holds, or 16 where
// it holds nowhere.
inline int FirstHolding(Bytes16 holds) {
  const Halves16 halves = HalvesOf(holds);
  if (halves.first != 0) return FirstInHalf(halves.first);
  if (halves.second != 0) return 8 + FirstInHalf(halves.second);
  return 16;
}

// The first byte from `at` to `end` where `holds` (sixteen bytes in, a
// comparison's result out) holds, or `end`.
template <typename Holds>
const char* FindFirst16(const char* at, const char* end, Holds holds) {
  const auto size = end - at;
  if (size <= 0) return end;
  if (size < 16) {
    // A short text is looked at in room of its own; what lies past it does
    // not count.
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
