// Sets of enumerations, like Delphi's "set of": bit n stands for the enumerator with value n.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// Keeps a set of enumerators as bits of one 64-bit word, so that union, intersection, difference
// and comparison are plain bit operations on the word. Include and Exclude change the set in place
// and return it for chaining, while the operators give a new set.
template<typename E>
class TSet
{
    static_assert(std::is_enum_v<E>, "TSet holds enumerators");

public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> AItems)
    {
        for (E item : AItems)
            FBits |= Bit(item);
    }
    // Takes the bits as they are, without a check that each stands for an enumerator.
    static constexpr TSet FromBits(uint64_t ABits)
    {
        TSet result;
        result.FBits = ABits;
        return result;
    }

    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool Contains(E AItem) const { return (FBits & Bit(AItem)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr int Count() const { return std::popcount(FBits); }

    constexpr TSet &Include(E AItem)
    {
        FBits |= Bit(AItem);
        return *this;
    }
    constexpr TSet &Exclude(E AItem)
    {
        FBits &= ~Bit(AItem);
        return *this;
    }

    // Union, intersection and difference.
    friend constexpr TSet operator+(TSet A, TSet B) { return FromBits(A.FBits | B.FBits); }
    friend constexpr TSet operator*(TSet A, TSet B) { return FromBits(A.FBits & B.FBits); }
    friend constexpr TSet operator-(TSet A, TSet B) { return FromBits(A.FBits & ~B.FBits); }
    friend constexpr bool operator==(TSet A, TSet B) = default;

private:
    // An enumerator's value must be 0 to 63, since a shift by 64 or more is undefined; value 3
    // gives 8.
    static constexpr uint64_t Bit(E AItem) { return uint64_t(1) << static_cast<unsigned>(AItem); }

    uint64_t FBits = 0;
};
