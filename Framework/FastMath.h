// Scalar helpers the whole math library is built on: the table-driven
// reciprocal square root, the combined sine and cosine, the robust angle from
// a sine and a cosine and the fast arc sine and arc cosine.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kHalfPi = 1.57079632679490f;
inline constexpr float kTwoPi = 6.28318530717959f;

// First eight mantissa bits of 1/sqrt at the lower end of each of the 64
// mantissa intervals, for even (entries 0-63) and odd (64-127) exponents.
inline constexpr uint8_t kInvSqrtTable[128] = {
    106, 103, 100,  97,  95,  92,  90,  87,  85,  82,  80,  78,  76,  74,  71,  69,
     67,  65,  63,  61,  60,  58,  56,  54,  52,  51,  49,  47,  45,  44,  42,  41,
     39,  38,  36,  35,  33,  32,  30,  29,  28,  26,  25,  23,  22,  21,  20,  18,
     17,  16,  15,  14,  12,  11,  10,   9,   8,   7,   6,   5,   4,   3,   2,   1,
    255, 252, 248, 244, 240, 237, 233, 230, 226, 223, 220, 216, 213, 210, 207, 204,
    201, 199, 196, 193, 190, 188, 185, 183, 180, 178, 175, 173, 171, 168, 166, 164,
    162, 159, 157, 155, 153, 151, 149, 147, 145, 143, 141, 139, 138, 136, 134, 132,
    131, 129, 127, 125, 124, 122, 121, 119, 117, 116, 114, 113, 111, 110, 108, 107,
};

// The estimate's two halves looked up ready to join: the result's exponent field,
// ((380 - exponent) >> 1) << 23, for each stored exponent, and each table entry moved to
// the top of the mantissa (<< 15).
inline constexpr std::array<uint32_t, 256> kInvSqrtExponentBits = [] {
    std::array<uint32_t, 256> bits{};
    for (uint32_t e = 0; e < 256; ++e)
        bits[e] = ((380u - e) >> 1) << 23;
    return bits;
}();
inline constexpr std::array<uint32_t, 128> kInvSqrtMantissaBits = [] {
    std::array<uint32_t, 128> bits{};
    for (uint32_t i = 0; i < 128; ++i)
        bits[i] = uint32_t(kInvSqrtTable[i]) << 15;
    return bits;
}();

// A table estimate of 1/sqrt(x) from the bits of x, about eight bits good: the exponent
// field of (380 - exponent) / 2, the mantissa's top eight bits from the entry that the
// exponent's low bit and the mantissa's top six bits pick.
// Meant for positive finite x; other inputs give some finite pattern, never a trap.
inline float fastInvSqrtEstimate(float x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return std::bit_cast<float>(kInvSqrtExponentBits[(bits >> 23) & 0xFF] | kInvSqrtMantissaBits[(bits >> 17) & 0x7F]);
}

// 1/sqrt(x) to float precision: the estimate and two Newton steps. Callers test
// their lengths first; zero, negative and non-finite inputs give no useful value.
inline float fastInvSqrt(float x)
{
    float y = fastInvSqrtEstimate(x);
    y = y * (3.0f - x * y * y) * 0.5f;
    y = y * (3.0f - x * y * y) * 0.5f;
    return y;
}

// Both values from one call (glibc's sincosf).
inline void sinCos(float angle, float& sine, float& cosine)
{
    ::sincosf(angle, &sine, &cosine);
}

// The smaller of two floats; the first when they are equal (or unordered). The script
// runtime's float shares it.
inline float minFloat(float a, float b)
{
    return b < a ? b : a;
}

inline float clampToRange(float value, float min, float max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

// The angle in (-pi, pi] whose sine and cosine are s and c. Takes asin where
// acos is flat and acos where asin is flat, so either input may be slightly off.
inline float angleFromSinCos(float s, float c)
{
    if (s <= -1.0f)
        return -kHalfPi;
    if (s >= 1.0f)
        return kHalfPi;
    if (c <= -1.0f)
        return kPi;
    if (c >= 1.0f)
        return 0.0f;
    if (std::fabs(s) < 0.1f) {
        float angle = std::asin(s);
        if (c < 0.0f) {
            angle = kPi - angle;
            if (angle > kPi)
                angle -= kTwoPi;
        }
        return angle;
    }
    const float angle = std::acos(c);
    return s < 0.0f ? -angle : angle;
}

// Rational approximation of asin: error at most 0.001 for |x| <= 0.5 and a few
// thousandths towards |x| = 1; exactly +-pi/2 beyond |x| > 0.99999.
inline float fastAsin(float x)
{
    if (std::fabs(x) > 0.99999f)
        return x < 0.0f ? -kHalfPi : kHalfPi;
    const float b = x * x;
    const float num = 12.855646f * b - 6.908598f - 5.949392f * b * b;
    const float den = 14.203051f * b - 6.9252915f - 8.279255f * b * b + b * b * b;
    return x * num / den;
}

inline float fastAcos(float x)
{
    return kHalfPi - fastAsin(x);
}
