#pragma once
// Whether the processor has 256-bit integer vectors: the few loops that
// move every cell of the output (text into cells, rows into the history)
// take eight cells at a time with them, the rest of the code stays on the
// baseline instruction set.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TERM_NO_AVX2)
#include <immintrin.h>
#define TERM_HAVE_AVX2 1

namespace term {

inline bool cpu_has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

}  // namespace term
#endif
