/*
 * Cuts RTF bytes into tokens, one per call of Next, which looks at the byte at FPos and leaves
 * control words and text to ReadControl and ReadText. FPos only moves forward. Groups are not
 * matched and text is not decoded here; the caller does both. The one state kept besides the
 * position is FBinaryPending, through which a \bin word makes the following call return raw bytes.
 */
#include "RtfTokenizer.h"

#include <algorithm>
#include <limits>

namespace {

bool IsLetter(char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z');
}

bool IsDigit(char AChar)
{
    return AChar >= '0' && AChar <= '9';
}

int HexValue(char AChar)
{
    if (IsDigit(AChar))
        return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    return -1;
}

} // namespace

TRtfToken TRtfTokenizer::Next()
{
    TRtfToken token;
    if (FBinaryPending >= 0) {
        // Must come before any other test, as binary data may hold braces, backslashes and line
        // breaks. A length beyond the end of the data is cut to what is left.
        const qsizetype count
            = static_cast<qsizetype>(std::min<int64_t>(FBinaryPending, FData.size() - FPos));
        token.Kind = TRtfToken::Binary;
        token.Data = FData.mid(FPos, count);
        FPos += count;
        FBinaryPending = -1;
        return token;
    }
    // Bare line breaks mean nothing in RTF, so text wrapped over two lines comes as two tokens
    // with nothing between.
    while (FPos < FData.size() && (FData[FPos] == '\r' || FData[FPos] == '\n'))
        ++FPos;
    if (FPos >= FData.size())
        return token;
    switch (FData[FPos]) {
    case '{':
        ++FPos;
        token.Kind = TRtfToken::GroupStart;
        return token;
    case '}':
        ++FPos;
        token.Kind = TRtfToken::GroupEnd;
        return token;
    case '\\':
        return ReadControl();
    default:
        return ReadText();
    }
}

TRtfToken TRtfTokenizer::ReadControl()
{
    TRtfToken token;
    ++FPos; // the backslash
    if (FPos >= FData.size())
        return token;
    const char first = FData[FPos];
    if (!IsLetter(first)) {
        ++FPos;
        if (first == '\'') {
            const int high = FPos < FData.size() ? HexValue(FData[FPos]) : -1;
            const int low = FPos + 1 < FData.size() ? HexValue(FData[FPos + 1]) : -1;
            // \'e9 gives 14 * 16 + 9 = 233. Without two hex digits the quote becomes a plain
            // symbol and what follows is read as text.
            if (high >= 0 && low >= 0) {
                FPos += 2;
                token.Kind = TRtfToken::Hex;
                token.Byte = static_cast<uint8_t>(high * 16 + low);
                return token;
            }
        }
        token.Kind = TRtfToken::Symbol;
        // With CR LF after the backslash, the LF left over is skipped by Next, so one break
        // results.
        token.Name = QByteArray(1, first == '\r' ? '\n' : first);
        return token;
    }
    const qsizetype start = FPos;
    while (FPos < FData.size() && IsLetter(FData[FPos]))
        ++FPos;
    token.Kind = TRtfToken::Word;
    token.Name = FData.mid(start, FPos - start);
    bool negative = false;
    // A '-' belongs to the word only before a digit; otherwise it stays as text.
    if (FPos + 1 < FData.size() && FData[FPos] == '-' && IsDigit(FData[FPos + 1])) {
        negative = true;
        ++FPos;
    }
    if (FPos < FData.size() && IsDigit(FData[FPos])) {
        // Clamped to 32 bits however many digits follow.
        int64_t value = 0;
        while (FPos < FData.size() && IsDigit(FData[FPos])) {
            // The cap keeps value * 10 within 64 bits: 99999999999 stops at 4294967296 and is then
            // clamped to 2147483647.
            value = std::min<int64_t>(value * 10 + (FData[FPos] - '0'), int64_t(1) << 32);
            ++FPos;
        }
        value = negative ? -value : value;
        value = std::clamp<int64_t>(
            value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        token.HasParam = true;
        token.Param = static_cast<int32_t>(value);
    }
    // One space ends the word and is swallowed; a second one is text.
    if (FPos < FData.size() && FData[FPos] == ' ')
        ++FPos;
    // A negative length counts as 0 and still yields one empty Binary token.
    if (token.Name == "bin" && token.HasParam)
        FBinaryPending = std::max<int64_t>(token.Param, 0);
    return token;
}

TRtfToken TRtfTokenizer::ReadText()
{
    TRtfToken token;
    token.Kind = TRtfToken::Text;
    const qsizetype start = FPos;
    // Next has ruled out these stop characters at FPos, so at least one byte is taken.
    while (FPos < FData.size()) {
        const char c = FData[FPos];
        if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n')
            break;
        ++FPos;
    }
    token.Data = FData.mid(start, FPos - start);
    return token;
}
