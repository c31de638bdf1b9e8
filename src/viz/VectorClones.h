#pragma once

// Marks a hot loop to be compiled twice on x86-64, for AVX2 and for the
// baseline, with the choice made once at load time by the CPU it runs on.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
#define LIDO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LIDO_VECTOR_CLONES
#endif
