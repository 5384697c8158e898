// UTF-8 pieces of a text turned into UTF-16 exactly as the decode of the whole text would turn
// them, for a piece that starts and ends next to an ASCII unit (or at an end of the text):
// invalid and truncated sequences become U+FFFD, and a byte-order mark inside the text is kept
// as U+FEFF. Any thread.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QorJsonUtf8 {

// True when no byte of the piece is above 127.
inline bool IsAscii(const char8_t *AUnits, qsizetype ALength)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < ALength; ++i)
        any |= static_cast<unsigned char>(AUnits[i]);
    return any < 0x80;
}

// Writes a unit of the basic plane other than a surrogate as UTF-8; gives the number of bytes.
constexpr qsizetype EncodeUnit(char16_t AUnit, char8_t *AOut)
{
    if (AUnit < 0x80) {
        AOut[0] = char8_t(AUnit);
        return 1;
    }
    if (AUnit < 0x800) {
        AOut[0] = char8_t(0xC0 | (AUnit >> 6));
        AOut[1] = char8_t(0x80 | (AUnit & 0x3F));
        return 2;
    }
    AOut[0] = char8_t(0xE0 | (AUnit >> 12));
    AOut[1] = char8_t(0x80 | ((AUnit >> 6) & 0x3F));
    AOut[2] = char8_t(0x80 | (AUnit & 0x3F));
    return 3;
}

// The piece as a text.
QString Decode(const char8_t *AUnits, qsizetype ALength);

// DecodeInto from the first byte above 127 (AFrom) on, the ASCII bytes before it written.
qsizetype DecodeRestInto(char16_t *AOut, const char8_t *AUnits, qsizetype ALength, qsizetype AFrom);

// Writes the piece's units to AOut (room for ALength units: a piece never decodes to more units
// than it has bytes) and gives their number. ASCII is widened here; the decode after an ASCII
// byte starts afresh, so the rest is decoded from the first byte above 127.
inline qsizetype DecodeInto(char16_t *AOut, const char8_t *AUnits, qsizetype ALength)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= ALength; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AUnits + i));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(AOut + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(AOut + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < ALength; ++i) {
        const char8_t unit = AUnits[i];
        if (unit >= 0x80)
            return DecodeRestInto(AOut, AUnits, ALength, i);
        AOut[i] = unit;
    }
    return ALength;
}

// The number of bytes at the end of a text that a decoder waiting for more input keeps back
// (a sequence the text ends within, as Qt's stateful decoder sees it); -1 when that cannot be
// told from the last bytes alone.
qsizetype HeldBackAtEnd(QByteArrayView AText);

// The text of a whole payload, as QString::fromUtf8 decodes it (a leading byte-order mark is
// dropped).
QString DecodeWhole(const char8_t *AUnits, qsizetype ALength);

} // namespace QorJsonUtf8
