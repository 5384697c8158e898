// The UTF-8 reader against the decode-then-read path: the same tree, the same compact text and
// the same error for every payload.
#include "QtPrinters.h"
#include "_QOR.JSON.Text.h"
#include "_QOR.JSON.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <random>

namespace {

// Declared ahead because Dump and DumpValue call each other: a container's values may be
// containers too. The recursion ends at values that are neither object nor list.
void Dump(const TJSONObject &AContainer, QString &AOut);

// Writes a value as its kind number, a colon, its content and a semicolon. Two values with the
// same text but different kind numbers therefore give different dumps, which a comparison of the
// texts alone would miss.
void DumpValue(const TJSONValue &AValue, QString &AOut)
{
    AOut += QString::number(AValue._Type()) + u':';
    // AsObject and AsList both lead to a TJSONObject, so one Dump serves for either. When both
    // give null, the value has no children and its text is written instead.
    if (const TJSONObject *container = AValue.AsObject() ? AValue.AsObject() : AValue.AsList())
        Dump(*container, AOut);
    else
        AOut += AValue.AsString();
    AOut += u';';
}

// Follows index order, so a difference in the order of members shows up as well as one in their
// content. A list holding the text x of kind k becomes "[k:x;]". Nothing is escaped: the result is
// for comparing, not for reading back.
void Dump(const TJSONObject &AContainer, QString &AOut)
{
    AOut += AContainer.IsList() ? u'[' : u'{';
    for (int i = 0; i < AContainer.ItemCount(); ++i) {
        if (AContainer.IsList()) {
            DumpValue(AContainer.Items(i), AOut);
        } else {
            AOut += AContainer.KeyByIndex(i) + u'=';
            DumpValue(AContainer.ValueByIndex(i), AOut);
        }
    }
    AOut += AContainer.IsList() ? u']' : u'}';
}

// What one entry makes of a payload: the kinds and texts of the tree and its compact text,
// or the error, and what the container kept when the error ended the reading.
struct TOutcome
{
    // Stays false when the reading ends in an EJSONError.
    bool Parsed = false;
    QString Tree;
    QString Compact;
    QString Error;

    // Compares all four members, so two readings that fail with the same message still differ when
    // they left different partial trees.
    bool operator==(const TOutcome &) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of TOutcome.
void PrintTo(const TOutcome &AOutcome, std::ostream *AOut)
{
    *AOut << (AOutcome.Parsed ? "tree " : "error ") << AOutcome.Error.toStdString() << " | "
          << AOutcome.Tree.toStdString() << " | " << AOutcome.Compact.toStdString();
}

// Runs one entry on a fresh container and records the result. Only EJSONError counts as an
// outcome; another exception leaves this function and fails the test.
template<class TParse>
TOutcome Read(TParse AParse)
{
    TOutcome outcome;
    TJSONObject object;
    try {
        AParse(object);
        outcome.Parsed = true;
    } catch (const EJSONError &AError) {
        // The type name goes in front so that equal messages from different exception types do not
        // compare equal. Its spelling depends on the compiler, which is why ExpectSameOutcome
        // checks only how Error ends.
        outcome.Error = QString::fromUtf8(typeid(AError).name()) + u' ' + AError.Message();
    }
    // Stands after the catch so that it also runs after an error and records what the container
    // then holds.
    Dump(object, outcome.Tree);
    outcome.Compact = object.GetJsonString();
    return outcome;
}

// The reference path: QString::fromUtf8 has already turned invalid bytes into U+FFFD before the
// parser sees the text.
TOutcome ReadDecoded(const QByteArray &APayload)
{
    return Read([&](TJSONObject &AObject) { AObject.Parse(QString::fromUtf8(APayload)); });
}

TOutcome ReadStream(const QByteArray &AContent)
{
    return Read([&](TJSONObject &AObject) {
        QBuffer buffer;
        // The data has to be set before the buffer is opened, because QBuffer ignores setData
        // while it is open.
        buffer.setData(AContent);
        buffer.open(QIODevice::ReadOnly);
        AObject.LoadFromStream(buffer);
    });
}

// The reference for ReadStream: the same bytes go through StreamText first and are then parsed as
// a QString.
TOutcome ReadStreamText(const QByteArray &AContent)
{
    return Read([&](TJSONObject &AObject) { AObject.Parse(QorJsonText::StreamText(AContent)); });
}

TOutcome ReadUtf8(const QByteArray &APayload)
{
    return Read([&](TJSONObject &AObject) { AObject.ParseUtf8(APayload); });
}

struct TCase
{
    const char *Name;
    // Built from plain literals, which QByteArray reads up to the first zero byte, so a payload
    // with a zero byte would need an explicit length.
    QByteArray Payload;
    // The compact text the payload reads to, or the error message it raises.
    QString Expected;
};

// Makes two checks: the UTF-8 entry must match the decoded path in all members of TOutcome, and
// its result must match the literal in the table. The second catches a change that alters both
// paths alike. Failures do not stop the loop over the table.
void ExpectSameOutcome(const TCase &ACase)
{
    SCOPED_TRACE(ACase.Name);
    const TOutcome decoded = ReadDecoded(ACase.Payload);
    const TOutcome utf8 = ReadUtf8(ACase.Payload);
    EXPECT_EQ(utf8, decoded);
    // A successful reading is compared by compact text. After a failure, Error holds the type
    // name, a space and the message, so only its ending is compared.
    if (decoded.Parsed)
        EXPECT_EQ(utf8.Compact.toStdString(), ACase.Expected.toStdString());
    else
        EXPECT_TRUE(utf8.Error.endsWith(u' ' + ACase.Expected)) << utf8.Error.toStdString();
}

} // namespace

TEST(JSONUtf8Reader, TextsAndKeysReadAsFromTheDecodedText)
{
    // Some literals are split in two because a hex escape takes in all hex digits that follow:
    // "\xFF" directly followed by b would be read as one escape. The bytes of a broken sequence
    // each become one U+FFFD here, so F0 9F 98 before the closing quote gives three.
    const TCase cases[] = {
        {"ascii", R"({"a":"text","n":12,"f":1.5,"b":true,"z":null,"l":[1,"x"]})",
            R"({"a":"text","b":true,"f":1.5,"l":["1","x"],"n":12,"z":null})"},
        {"two-byte", "{\"k\":\"caf\xC3\xA9 \xC3\xBC\"}", "{\"k\":\"caf\xC3\xA9 \xC3\xBC\"}"},
        {"three-byte", "[\"\xE2\x82\xAC\xE4\xB8\xAD\"]", "[\"\\u20AC\\u4E2D\"]"},
        {"four-byte", "[\"\xF0\x9F\x98\x80\"]", "[\"\\uD83D\\uDE00\"]"},
        {"escapes", R"(["a\"b\\c\/d\n\t\u00e9\u20AC"])",
            "[\"a\\\"b\\\\c\\\\/d\\n\\t\xC3\xA9\\u20AC\"]"},
        {"surrogate pair escape", R"(["\ud83d\ude00","\uD83D"])",
            "[\"\\uD83D\\uDE00\",\"\\uD83D\"]"},
        {"escape before a multi-byte unit", "[\"\\\xC3\xA9x\"]", "[\"\\\\\xC3\xA9x\"]"},
        {"escaped and raw units in one text", "[\"\xC3\xA9\\n\xE2\x82\xAC\"]",
            "[\"\xC3\xA9\\n\\u20AC\"]"},
        {"invalid lead byte in a text",
            "[\"a\xFF"
            "b\"]",
            "[\"a\\uFFFDb\"]"},
        {"lone continuation bytes", "[\"\x80\xBF\"]", "[\"\\uFFFD\\uFFFD\"]"},
        {"truncated sequence before the closing quote", "[\"a\xE2\x82\"]", "[\"a\\uFFFD\\uFFFD\"]"},
        {"truncated four-byte sequence", "[\"\xF0\x9F\x98\"]", "[\"\\uFFFD\\uFFFD\\uFFFD\"]"},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", "[\"\\uFFFD\\uFFFD\\uFFFD\"]"},
        {"overlong encoding", "[\"\xC0\xAF\"]", "[\"\\uFFFD\\uFFFD\"]"},
        {"byte-order mark inside a text", "[\"\xEF\xBB\xBFx\"]", "[\"\\uFEFFx\"]"},
        {"invalid bytes in a comment", "[1 /* \xFF\xC3 */, 2 // \xE2\n]", R"(["1","2"])"},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[1]", R"(["1"])"},
        {"byte-order mark read as three units", "\xC3\xAF\xC2\xBB\xC2\xBF[1]", R"(["1"])"},
        {"byte-order mark before the three units", "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBF[1]",
            R"(["1"])"},
        {"bare tokens", "{a:-5, b:1.5e3, c:3000000000, d:TRUE, e:abc, f:null}",
            R"({"a":-5,"b":1500,"c":3000000000,"d":true,"e":"abc","f":null})"},
        {"bare list items", "[abc, -1, 0x10, 2.5]", R"(["abc","-1","0x10","2.5"])"},
        {"short and long keys", "{\"\xC3\xA9t\xC3\xA9\":1,\"Schl\xC3\xBCsselwort\":2,\"ab\":3}",
            "{\"ab\":3,\"Schl\xC3\xBCsselwort\":2,\"\xC3\xA9t\xC3\xA9\":1}"},
        {"key of exactly seven units",
            "{\"\xE2\x82\xAC"
            "abcdef\":1}",
            "{\"\\u20ACabcdef\":1}"},
        {"keys repeated row by row keep their first spelling",
            "[{\"N\xC3\xA4me\":1,\"b\":2},{\"n\xC3\xA4me\":3,\"b\":4},{\"N\xC3\x84ME\":5,"
            "\"n\xC3\xA4me\":6}]",
            "[{\"b\":2,\"N\xC3\xA4me\":1},{\"b\":4,\"n\xC3\xA4me\":3},"
            "{\"N\xC3\x84ME\":5,\"n\xC3\xA4me\":6}]"},
        {"repeated short texts", "[\"\xC3\xA9\",\"\xC3\xA9\",\"e\",\"\xC3\xA9\"]",
            "[\"\xC3\xA9\",\"\xC3\xA9\",\"e\",\"\xC3\xA9\"]"},
        {"long text with a multi-byte unit",
            "[\"0123456789012345678901234567890123456789\xC3\xA9\"]",
            "[\"0123456789012345678901234567890123456789\xC3\xA9\"]"},
        {"comments", "[/* no */ 1, // one\n /* two */ 2]", R"(["1","2"])"},
        {"empty key ends the outermost object", "{\"a\":1,\"\":\xC3\xA9 rest", R"({"a":1})"},
    };
    for (const TCase &item : cases)
        ExpectSameOutcome(item);
}

TEST(JSONUtf8Reader, BadTextRaisesTheSameErrorAsTheDecodedText)
{
    // The message quotes a single UTF-16 unit. For F0 9F 98 80 that is the high surrogate D83D
    // when the reader stops at the character, but the low one, DE00, when an open comment ends
    // with it. Half a pair has no UTF-8 form, so these rows insert it with a QChar.
    const TCase cases[] = {
        {"no bracket", "  \xC3\xA9[1]", "Cannot parse JSON:   \xC3\xA9[1]"},
        {"empty", "", "Cannot parse JSON: "},
        {"two-byte unit in a list", "[1 \xC3\xA9]", "Invalid character found: \"\xC3\xA9\"."},
        {"four-byte unit in a list", "[\xF0\x9F\x98\x80]",
            QStringLiteral("Invalid character found: \"%1\".").arg(QChar(0xD83D))},
        {"invalid byte in a list", "[\xFF]", "Invalid character found: \"\xEF\xBF\xBD\"."},
        {"unit after a bare value", "{a:1\xE2\x82\xAC}",
            "Invalid character found \"\xE2\x82\xAC\"."},
        {"missing colon", "{\"a\" \xC3\xA9}", "Parsing error: invalid char \"\xC3\xA9\""},
        {"truncated text", "[\"\xC3\xA9", "Parsing error: invalid char \"\""},
        {"truncated sequence at the end", "[1, \xE2\x82",
            "Invalid character found: \"\xEF\xBF\xBD\"."},
        {"open comment ending in a two-byte unit", "[1 /* \xC3\xA9",
            "Invalid character found: \"\xC3\xA9\"."},
        {"open comment ending in a four-byte unit", "{\"a\":1 /* \xF0\x9F\x98\x80",
            QStringLiteral("Invalid character found \"%1\".").arg(QChar(0xDE00))},
        {"open comment ending in a truncated sequence", "[1 /* \xF0\x9F\x98",
            "Invalid character found: \"\xEF\xBF\xBD\"."},
        {"open comment ending in ascii", "[1 /* x", "Invalid character found: \"x\"."},
        {"no closing bracket", "{\"a\":[1,2]", "Parsing error: invalid char \"\""},
        {"empty key in a nested object", "{\"a\":{\"\":1}}", "Parsing error: invalid char \":\""},
    };
    for (const TCase &item : cases)
        ExpectSameOutcome(item);
}

TEST(JSONUtf8Reader, DepthLimitAndWhatAnErrorLeavesAreTheSame)
{
    // The first payload opens 600 lists against a limit of 512. The other two fail after some
    // items were read, so the comparison of Tree covers a partly filled container: in the last
    // one, "b" and the list item 1 precede the error.
    const TCase cases[] = {
        {"too deep", QByteArray(600, '['), "Parsing error: nesting deeper than 512 levels"},
        {"items before an error", "[\"\xC3\xA9\", 2, {\"k\xC3\xA9\":\"v\"} \xC3\xA9]",
            "Invalid character found: \"\xC3\xA9\"."},
        {"members before an error", "{\"b\":\"\xE2\x82\xAC\",\"a\":[1,\xF0\x9F\x98\x80]}",
            QStringLiteral("Invalid character found: \"%1\".").arg(QChar(0xD83D))},
    };
    for (const TCase &item : cases)
        ExpectSameOutcome(item);
}

// Payloads built at random (fixed seed) from structural units, bare and quoted tokens, escapes
// and valid, truncated and invalid UTF-8: the two entries agree on each one.
TEST(JSONUtf8Reader, RandomPayloadsReadTheSameBothWays)
{
    // Holds broken sequences as well as whole ones, so neighbours can complete each other: C3
    // followed by 80 becomes the valid two-byte form of U+00C0.
    const QByteArray pieces[] = {"{", "}", "[", "]", ",", ":", " ", "\n", "\"", "\\", "\\u00e9",
        "\\ud83d", "\\ude00", "\\n", "/*", "*/", "//", "a", "key", "12", "-1.5e3", "true", "null",
        "_", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\xF0\x9F", "\x80",
        "\xFF", "\xED\xA0\x80", "\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF",
        "0123456789abcdefghijklmnopqrstuvwxyz"};
    // Except for the empty one, these open a container, which a payload needs in order to get past
    // the check for a bracket.
    const QByteArray starts[] = {"", "[", "{", "{\"", "[\"", "\xEF\xBB\xBF[", "\xEF\xBB\xBF{\""};
    // The standard fixes the numbers mt19937 yields for a seed, and the remainder is taken
    // directly instead of through a distribution, so the payloads are the same on every platform.
    // Adding or moving a piece changes them.
    std::mt19937 random(28);
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray payload = starts[random() % std::size(starts)];
        // From 0 to 23 pieces, so a payload may be just its start, or empty.
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            payload += pieces[random() % std::size(pieces)];
        const TOutcome decoded = ReadDecoded(payload);
        // Stops at the first mismatch and prints the payload in hex, since it may hold line ends
        // and invalid bytes.
        ASSERT_EQ(ReadUtf8(payload), decoded) << payload.toHex().constData();
        parsed += decoded.Parsed;
    }
    // Without this the test could pass on errors alone; more than 100 of the 4000 payloads must
    // give a tree.
    EXPECT_GT(parsed, 100) << "the payloads reach past the errors";
}

TEST(JSONUtf8Reader, StreamsReadAsTheirDecodedLines)
{
    const struct
    {
        const char *Name;
        // The UTF-16 row passes its length of 12 because its zero bytes would otherwise end the
        // literal early.
        QByteArray Content;
    } cases[] = {
        {"line ends in texts", "{\"a\":\"one\rtwo\nthree\r\nfour\",\n\"b\":\"\xC3\xA9\"}\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[\"\xE2\x82\xAC\"]"},
        {"byte-order mark alone", "\xEF\xBB\xBF"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\n[1]"},
        {"UTF-16 with its mark", QByteArray("\xFF\xFE[\0\"\0\xAC\x20\"\0]\0", 12)},
        {"long run of multi-byte units at the end", "[1 " + QByteArray(40, '\xC3')},
        {"open comment at the end", "[1 /* \xC3\xA9"},
        {"open comment ending in a truncated sequence", "[1 /* \xC3\xA9\xE2\x82"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(ReadStream(item.Content), ReadStreamText(item.Content));
    }
}

// Tries the 16 bytes of tails in three positions, cut to one, two or three bytes, which makes
// 12288 comparisons of the stream with its decoded text.
TEST(JSONUtf8Reader, StreamEndingWithinASequenceReadsAsItsDecodedLines)
{
    // A decoder reading a stream leaves out a sequence that the stream ends within; the error
    // after the list's last item shows whether the reader saw the same end.
    const char tails[] = {'\x80', '\x9F', '\xBF', '\xC0', '\xC3', '\xDF', '\xE0', '\xE2', '\xED',
        '\xEF', '\xF0', '\xF4', '\xF5', '\xF8', '\xFF', 'a'};
    // Counts the contents for which ParseUtf8 reports another error than the stream. In "[1 "
    // followed by E2 82, ParseUtf8 meets U+FFFD, while the stream's decoder leaves the unfinished
    // sequence out.
    int differentEnds = 0;
    for (const char first : tails)
        for (const char second : tails)
            for (const char third : tails)
                for (const int length : {1, 2, 3}) {
                    const char units[] = {first, second, third};
                    // The array has no terminating zero, so the length must be passed.
                    const QByteArray content = "[1 " + QByteArray(units, length);
                    const TOutcome expected = ReadStreamText(content);
                    ASSERT_EQ(ReadStream(content), expected) << content.toHex().constData();
                    differentEnds += expected.Error != ReadUtf8(content).Error;
                }
    // If this stayed 0, the tails would never reach the case in which the end of a stream is
    // treated differently.
    EXPECT_GT(differentEnds, 0) << "some ends differ from the decode of the whole text";
}
