// Functions compiled twice, for AVX2 and for any x86-64, the one taken picked at load time by
// what the processor has.
#pragma once

// ThreadSanitizer instruments the resolver that picks, and the loader runs it before the
// sanitizer's runtime exists (every program crashed at start): that build takes the default code
// only.
#if defined(__SANITIZE_THREAD__)
#define TESSARO_AVX2_CLONES
#else
#define TESSARO_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
