/*
 * Checks how lists are written to and read from text, in the bracketed form with commas and the
 * plain form with semicolons. Single items are covered too.
 */
#include "RUX.StdCtrls.h"

#include <gtest/gtest.h>

namespace {
// The count tells an empty list, "0:", from a list of one empty text, "1:".
QString Decoded(const QString &S)
{
    const QStringList items = DecodeList(S);
    return QString::number(items.size()) + ":" + items.join("|");
}
} // namespace

TEST(ListCodecTest, DecodesBothForms)
{
    // A comma parts items even inside quotes: "['a, b']" gives two, where the unclosed 'a comes
    // out empty and b' keeps its quote. A leading blank makes the text count as the plain form.
    struct TCase
    {
        QString Text;
        QString Items;
    } cases[] = {
        {"", "0:"},
        {"[]", "0:"},
        {"[ ]", "0:"},
        {"['a','b']", "2:a|b"},
        {"[ 'a' , 'b' ]", "2:a|b"},
        {"[1,2]", "2:1|2"},
        {"[,]", "2:|"},
        {"['']", "1:"},
        {"['a, b']", "2:|b'"},
        {"['a]", "1:"},
        {"[a", "0:"},
        {" ['a']", "1:['a']"},
        {"a;;b;", "4:a||b|"},
        {"red; green;blue", "3:red|green|blue"},
        {"['it's','x']", "2:it's|x"},
        {"[\t'a'\n]", "1:a"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Decoded(c.Text).toStdString(), c.Items.toStdString()) << c.Text.toStdString();
}

TEST(ListCodecTest, EncodesTextsAndIntegers)
{
    EXPECT_EQ(EncodeList(QStringList {"a", "b"}), "['a','b']");
    EXPECT_EQ(EncodeList(QStringList {}), "[]");
    // Quotes inside a text are not escaped.
    EXPECT_EQ(EncodeList(QStringList {"it's", "x"}), "['it's','x']");
    EXPECT_EQ(EncodeList(QList<int32_t> {0, 2, 5}), "[0,2,5]");
    EXPECT_EQ(EncodeList(QList<int32_t> {-3, 10}), "[-3,10]");
    EXPECT_EQ(EncodeList(QList<int32_t> {}), "[]");
    EXPECT_EQ("[" + EncodeItem(QString("/home/u")) + "]", "['/home/u']");
    EXPECT_EQ(DecodeItem("'x'"), "x");
    EXPECT_EQ(DecodeItem("x'"), "x'");
}

TEST(ListCodecTest, TextsWithoutCommasSurviveARoundTrip)
{
    const QStringList items {"one", "", "two words", "it's", " padded "};
    const QStringList back = DecodeList(EncodeList(items));
    // Blanks inside the quotes are kept; only those around an item are trimmed.
    EXPECT_EQ(back, QStringList({"one", "", "two words", "it's", " padded "}));
}
