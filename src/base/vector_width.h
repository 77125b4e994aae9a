#pragma once

// How many bytes at a time a check that crosses long texts may take: the widest vectors this
// processor has and the system saves for each thread. A check answers the same at every width; the
// narrower ones stay for other processors, and tests ask each width this machine has.

namespace ostley {

enum class VectorWidth { Bytes, Avx2, Avx512 };

inline VectorWidth widest_vectors()
{
#if defined(__x86_64__)
    // The compiler's check of a feature includes the system's saving of its registers. The wide
    // vectors are taken only on processors that also have the later byte instructions: the first
    // that had them lowered their clock for every thread of a core that used them.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2"))
        return VectorWidth::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return VectorWidth::Avx2;
#endif
    return VectorWidth::Bytes;
}

// `wanted`, or the widest this machine has when that is narrower.
inline VectorWidth usable_width(VectorWidth wanted)
{
    auto widest = widest_vectors();
    return wanted < widest ? wanted : widest;
}

}
