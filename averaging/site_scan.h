// Finding the atoms of one site: both site passes test the reference number of
// every atom once per site, in atom order, with no index from sites to atoms.
// This header holds only the block test; what a pass does with a match is its own.
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Atoms are tested in blocks of this many: one bit per atom of the block.
inline constexpr std::int64_t SITE_BLOCK = 64;

// Bit b set when ref[b] == s, for b below count (count at most SITE_BLOCK).
// Each reference number is compared exactly once; no branch depends on the data.
inline std::uint64_t SITE_MASK(const std::int32_t* ref, std::int64_t count, std::int32_t s) {
  std::uint64_t m = 0;
  std::int64_t b = 0;
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(s);
  // Sixteen tests at a time, narrowed to one byte each (-1 or 0 survive the
  // saturating packs) so that a single movemask gathers their bits.
  for (; b + 16 <= count; b += 16) {
    const __m128i* r = reinterpret_cast<const __m128i*>(ref + b);
    const __m128i t0 = _mm_cmpeq_epi32(_mm_loadu_si128(r), key);
    const __m128i t1 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 1), key);
    const __m128i t2 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 2), key);
    const __m128i t3 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 3), key);
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(t0, t1), _mm_packs_epi32(t2, t3));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << b;
  }
  for (; b + 4 <= count; b += 4) {
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + b));
    std::uint64_t four = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(r, key))));
    m |= four << b;
  }
#endif
  for (; b < count; ++b) m |= static_cast<std::uint64_t>(ref[b] == s) << b;
  return m;
}
