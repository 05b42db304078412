#pragma once
// Whether the processor has 256-bit integer vectors: the few loops that
// move every cell of the output (text into cells, rows into the history)
// take eight cells at a time with them, the rest of the code stays on the
// baseline instruction set.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TERM_NO_AVX2)
#include <immintrin.h>
#define TERM_HAVE_AVX2 1

namespace term {

inline bool cpu_has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Bytes below 128 as cells, eight at a time, two cells a store; `front`
// and `back` are the cell's two words without the character. Returns how
// many it wrote: all but the last n % 8.
__attribute__((target("avx2"))) inline std::size_t cells_from_bytes8(unsigned char* out, const void* bytes,
                                                                      std::size_t n, std::uint64_t front,
                                                                      std::uint64_t back) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    const __m256i pair = _mm256_set_epi64x(static_cast<long long>(back), static_cast<long long>(front),
                                           static_cast<long long>(back), static_cast<long long>(front));
    const __m256i low = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(front)));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i chars =
            _mm256_or_si256(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i))), low);
        auto* o = reinterpret_cast<__m256i*>(out + 16 * i);
        // Characters k and k + 1 into the first words of the two cells.
        for (int k = 0; k < 4; ++k) {
            const __m256i at = _mm256_setr_epi32(2 * k, 0, 0, 0, 2 * k + 1, 0, 0, 0);
            _mm256_storeu_si256(o + k, _mm256_blend_epi32(pair, _mm256_permutevar8x32_epi32(chars, at), 0x11));
        }
    }
    return i;
}

}  // namespace term
#endif
