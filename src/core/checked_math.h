// Overflow-checked arithmetic on unsigned sizes and offsets read from disk.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillmar::core {

/// a + b, or none when the sum does not fit in T.
template <typename T>
requires std::is_integral_v<T>
[[nodiscard]] constexpr std::optional<T> checked_add(T a, T b)
{
    T sum {};
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

/// a - b, or none when the difference does not fit in T (for unsigned T: when b > a).
template <typename T>
requires std::is_integral_v<T>
[[nodiscard]] constexpr std::optional<T> checked_sub(T a, T b)
{
    T difference {};
    if (__builtin_sub_overflow(a, b, &difference))
        return std::nullopt;
    return difference;
}

/// a * b, or none when the product does not fit in T.
template <typename T>
requires std::is_integral_v<T>
[[nodiscard]] constexpr std::optional<T> checked_mul(T a, T b)
{
    T product {};
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

/// True when [offset, offset + length) lies inside [0, size) without overflow.
[[nodiscard]] constexpr bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

/// a - b, or 0 when b >= a.
template <typename T>
requires std::is_unsigned_v<T>
[[nodiscard]] constexpr T saturating_sub(T a, T b)
{
    return a > b ? static_cast<T>(a - b) : T { 0 };
}

/// a + b, or the largest T when the sum overflows.
template <typename T>
requires std::is_unsigned_v<T>
[[nodiscard]] constexpr T saturating_add(T a, T b)
{
    T sum {};
    if (__builtin_add_overflow(a, b, &sum))
        return static_cast<T>(~T { 0 });
    return sum;
}

/// Value converted to To, or none when it does not fit.
template <typename To, typename From>
requires std::is_integral_v<To> && std::is_integral_v<From>
[[nodiscard]] constexpr std::optional<To> checked_cast(From value)
{
    if (!std::in_range<To>(value))
        return std::nullopt;
    return static_cast<To>(value);
}

} // namespace quillmar::core
