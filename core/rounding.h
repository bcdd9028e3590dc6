#pragma once

#include <cmath>
#include <cstdint>

// round: nearest integer, halves to even (the default rounding mode).
inline int64_t RoundHalfEven(double x) { return static_cast<int64_t>(std::nearbyint(x)); }

// trunc: cuts toward zero.
inline int64_t TruncToward0(double x) { return static_cast<int64_t>(std::trunc(x)); }

// a * b / c with a 64-bit intermediate, halves rounded away from zero;
// -1 when c is 0.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const uint64_t ap = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
    const uint64_t ac = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t q = (ap + ac / 2) / ac;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q));
}

// Average of samples: (sum + n div 2) div n, integer division toward zero.
inline int64_t RoundedAverage(int64_t sum, int64_t n) { return n == 0 ? 0 : (sum + n / 2) / n; }

// Signed 32-bit arithmetic that must wrap: done in unsigned, cast back.
inline int32_t WrapAdd32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
