// Row loops compiled twice, for AVX2 and for any x86-64 processor, the one to run picked when the
// program loads. Float adds and multiplies only (no fused ones), in the same order either way, so
// both give the same results. Not under ThreadSanitizer, whose runtime is not yet up when the
// loader picks, nor off x86-64.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TESSARO_NO_ROW_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARO_NO_ROW_CLONES
#endif
#endif

#if defined(__x86_64__) && !defined(TESSARO_NO_ROW_CLONES)
#define TESSARO_ROW_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define TESSARO_ROW_LOOPS
#endif
