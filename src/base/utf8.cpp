#include "base/utf8.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ostley {

namespace {

bool is_utf8_bytewise(unsigned char const* p, unsigned char const* end)
{
    while (p < end) {
        auto n = utf8_sequence_at(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

#if defined(__x86_64__)
// Many bytes at a time: each byte is classed by its own high nibble and the nibbles of the byte
// before it, three tables whose common bits name the error that pair would be (a lead byte without
// its continuation, a continuation without its lead, an overlong form, a surrogate, past U+10FFFF);
// the bytes that must be the second or third continuation of a lead two or three bytes back are
// marked apart. The known vectorised check of UTF-8 text, thirty-two bytes at a time on AVX2
// processors and sixty-four on AVX-512 ones.
constexpr std::uint8_t TooShort = 1 << 0;
constexpr std::uint8_t TooLong = 1 << 1;
constexpr std::uint8_t Overlong3 = 1 << 2;
constexpr std::uint8_t TooLarge = 1 << 3;
constexpr std::uint8_t Surrogate = 1 << 4;
constexpr std::uint8_t Overlong2 = 1 << 5;
constexpr std::uint8_t TooLarge1000 = 1 << 6;
constexpr std::uint8_t Overlong4 = 1 << 6;
constexpr std::uint8_t TwoConts = 1 << 7;
constexpr std::uint8_t Carry = TooShort | TooLong | TwoConts;

constexpr std::uint8_t byte1_high[16] = { TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts, TwoConts,
    TwoConts, TwoConts, TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4 };
constexpr std::uint8_t byte1_low[16] = { Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
    Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
    Carry | TooLarge | TooLarge1000 | Surrogate, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 };
constexpr std::uint8_t byte2_high[16] = { TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
    TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4, TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge,
    TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooShort, TooShort, TooShort,
    TooShort };

__attribute__((target("avx2"))) __m256i table16(__m256i index, std::uint8_t const (&t)[16])
{
    auto lane = _mm_loadu_si128(reinterpret_cast<__m128i const*>(t));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(lane), index);
}

// The bytes of `input` shifted by N places, the last N of `previous` coming in first.
template<int N>
__attribute__((target("avx2"))) __m256i before(__m256i input, __m256i previous)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) bool is_utf8_avx2(unsigned char const* p, unsigned char const* end)
{
    auto const* begin = p;
    auto const nibble = _mm256_set1_epi8(0x0F);
    auto previous = _mm256_setzero_si256();
    auto errors = _mm256_setzero_si256();
    // Every 32 bytes whole; the last few go through the byte-wise check, from the start of the
    // character they cut, after the whole blocks are known to be sound.
    while (end - p >= 32) {
        auto input = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
        auto prev1 = before<1>(input, previous);
        auto high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
        auto low1 = _mm256_and_si256(prev1, nibble);
        auto high2 = _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble);
        auto special = _mm256_and_si256(_mm256_and_si256(table16(high1, byte1_high), table16(low1, byte1_low)), table16(high2, byte2_high));
        auto prev2 = before<2>(input, previous);
        auto prev3 = before<3>(input, previous);
        auto third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
        auto fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
        auto must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
        errors = _mm256_or_si256(errors, _mm256_xor_si256(must23, special));
        previous = input;
        p += 32;
    }
    if (!_mm256_testz_si256(errors, errors))
        return false;
    // The rest byte by byte, from the lead of a character that the last block may have left open
    // (its continuations are checked only against the bytes after it).
    auto const* start = p;
    for (int back = 1; back <= 3 && p - back >= begin; ++back) {
        auto c = p[-back];
        if (c < 0x80)
            break;
        if (c >= 0xC0) {
            start = p - back;
            break;
        }
    }
    return is_utf8_bytewise(start, end);
}

__attribute__((target("avx512f,avx512bw"))) __m512i table64(__m512i index, std::uint8_t const (&t)[16])
{
    auto lane = _mm_loadu_si128(reinterpret_cast<__m128i const*>(t));
    return _mm512_shuffle_epi8(_mm512_maskz_broadcast_i32x4(0xFFFF, lane), index);
}

// The bytes of `input` shifted by N places across its four lanes, the last N of `previous` coming
// in first.
template<int N>
__attribute__((target("avx512f,avx512bw"))) __m512i before64(__m512i input, __m512i previous)
{
    auto lanes_before = _mm512_permutex2var_epi64(previous, _mm512_set_epi64(13, 12, 11, 10, 9, 8, 7, 6), input);
    return _mm512_alignr_epi8(input, lanes_before, 16 - N);
}

// One block of the check below: `errors` gathers what it finds, `previous` becomes the block.
__attribute__((target("avx512f,avx512bw"))) void check_block64(__m512i input, __m512i& previous, __m512i& errors)
{
    auto const nibble = _mm512_set1_epi8(0x0F);
    auto prev1 = before64<1>(input, previous);
    auto high1 = _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble);
    auto low1 = _mm512_and_si512(prev1, nibble);
    auto high2 = _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble);
    // The three tables' common bits.
    auto special = _mm512_ternarylogic_epi32(table64(high1, byte1_high), table64(low1, byte1_low), table64(high2, byte2_high), 0x80);
    auto third = _mm512_subs_epu8(before64<2>(input, previous), _mm512_set1_epi8(char(0xE0 - 0x80)));
    auto fourth = _mm512_subs_epu8(before64<3>(input, previous), _mm512_set1_epi8(char(0xF0 - 0x80)));
    auto must23 = _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(char(0x80)));
    errors = _mm512_or_si512(errors, _mm512_xor_si512(must23, special));
    previous = input;
}

// The same check sixty-four bytes at a time. The last block is read with the bytes past the text
// as NUL, and a block of NUL follows it: both are ASCII, so a character that the text's end cuts is
// found as one that a plain byte cuts.
__attribute__((target("avx512f,avx512bw"))) bool is_utf8_avx512(unsigned char const* p, unsigned char const* end)
{
    auto previous = _mm512_setzero_si512();
    auto errors = _mm512_setzero_si512();
    for (; end - p >= 64; p += 64)
        check_block64(_mm512_loadu_si512(p), previous, errors);
    if (p < end)
        check_block64(_mm512_maskz_loadu_epi8(~0ULL >> (64 - (end - p)), p), previous, errors);
    check_block64(_mm512_setzero_si512(), previous, errors);
    return _mm512_test_epi64_mask(errors, errors) == 0;
}

#endif

}

// The widest width there is, which the machine's own narrows: its features are looked up once a call.
bool is_utf8(std::string_view text) { return is_utf8(text, VectorWidth::Avx512); }

bool is_utf8(std::string_view text, VectorWidth width)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* end = p + text.size();
#if defined(__x86_64__)
    if (text.size() >= 64) {
        switch (usable_width(width)) {
        case VectorWidth::Avx512:
            return is_utf8_avx512(p, end);
        case VectorWidth::Avx2:
            return is_utf8_avx2(p, end);
        case VectorWidth::Bytes:
            break;
        }
    }
#endif
    return is_utf8_bytewise(p, end);
}

std::size_t utf8_sequence_at(unsigned char const* p, unsigned char const* end)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (std::size_t(end - p) < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    return n;
}

}
