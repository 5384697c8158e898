/*
 * Checks the text helpers, mostly through tables of input and expected result, and one helper that
 * shows or hides a widget. The split and remove helpers return whether the separator or affix was
 * found and hand the parts back through reference arguments, which are filled in both outcomes.
 * The same variables are therefore reused from call to call.
 */
#include "DAX.SysUtils.h"
#include "Zel.SysUtils.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(Texts, TextIndexFoldsOnlyAsciiLetters)
{
    // The result is the zero-based position of the first match, or -1. Letter case is ignored, so
    // "ON" finds "on" at 2.
    EXPECT_EQ(TextIndex("ON", {"0", "1", "on"}), 2);
    EXPECT_EQ(TextIndex("", {"a", "b"}), -1);
    // Empty text is no wildcard: it matches only an empty entry.
    EXPECT_EQ(TextIndex("", {"a", ""}), 1);
    // B and b would match, but Ä and ä lie outside ASCII and stay different, so the whole
    // comparison fails.
    EXPECT_EQ(TextIndex("ÄB", {"äb"}), -1);
    EXPECT_EQ(TextIndex("x", {"X", "x"}), 0);
}

TEST(Texts, Explode)
{
    using namespace DAX;
    struct Case
    {
        QString text;
        QString separator;
        TListMode mode;
        QStringList expected;
    };
    // List_AsIs keeps blanks and empty parts, List_Params trims but keeps empty parts, List_Values
    // trims and then drops them. " a ;\tb\n; ;" splits into four parts, the last two blank or
    // empty: List_Params gives four entries, List_Values two. Empty text gives an empty list, not
    // one empty entry.
    const QList<Case> cases = {
        {"a;;b", ";", List_AsIs, {"a", "", "b"}},
        {"a;;b", ";", List_Values, {"a", "b"}},
        {"a;;b", ";", List_Params, {"a", "", "b"}},
        {"", ";", List_AsIs, {}},
        {"", ";", List_Params, {}},
        {"a;", ";", List_AsIs, {"a", ""}},
        {" a ;\tb\n; ;", ";", List_Params, {"a", "b", "", ""}},
        {" a ;\tb\n; ;", ";", List_Values, {"a", "b"}},
        {" a ; b ", ";", List_AsIs, {" a ", " b "}},
        {"k=>v=>w", "=>", List_AsIs, {"k", "v", "w"}},
        {"aXbxc", "x", List_AsIs, {"aXb", "c"}},
        {";", ";", List_Values, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Explode(c.text, c.separator, c.mode), c.expected) << c.text.toStdString();
    EXPECT_EQ(Explode("x; y", List_Params), QStringList({"x", "y"}));
}

TEST(Texts, SplitAndRemove)
{
    QString head, tail;
    EXPECT_TRUE(SplitHead("key=value", "=", head, tail));
    EXPECT_EQ(head, "key");
    EXPECT_EQ(tail, "value");
    // The cut is made at the first separator; later ones stay in the tail.
    EXPECT_TRUE(SplitHead("a=b=c", "=", head, tail));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(tail, "b=c");
    // Without a separator SplitHead puts the whole text into the tail, whereas SplitTail puts it
    // into the head.
    EXPECT_FALSE(SplitHead("keyvalue", "=", head, tail));
    EXPECT_EQ(head, "");
    EXPECT_EQ(tail, "keyvalue");
    EXPECT_TRUE(SplitTail("key=", "=", head, tail));
    EXPECT_EQ(head, "key");
    EXPECT_EQ(tail, "");
    EXPECT_FALSE(SplitTail("keyvalue", "=", head, tail));
    EXPECT_EQ(head, "keyvalue");
    EXPECT_EQ(tail, "");

    QString rest;
    EXPECT_TRUE(RemoveHead("sys:file", "sys:", rest));
    EXPECT_EQ(rest, "file");
    // The comparison is case-sensitive, and on failure the output receives the full text.
    EXPECT_FALSE(RemoveHead("SYS:file", "sys:", rest));
    EXPECT_EQ(rest, "SYS:file");
    EXPECT_TRUE(RemoveTail("name.json", ".json", rest));
    EXPECT_EQ(rest, "name");
    EXPECT_FALSE(RemoveTail("name.JSON", ".json", rest));
    EXPECT_EQ(rest, "name.JSON");
}

TEST(Texts, Slashes)
{
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"", "/", "/"},
        {"a", "a/", "/a"},
        {"/a/", "/a/", "/a/"},
        {"a/b", "a/b/", "/a/b"},
    };
    for (const auto &[text, trailing, leading] : cases) {
        EXPECT_EQ(IncludeTrailingSlash(text), trailing);
        EXPECT_EQ(IncludeLeadingSlash(text), leading);
    }
}

TEST(Texts, UseCtrlShowsAndHides)
{
    QWidget parent;
    // Qt reports a child as visible only while its parent is shown too.
    parent.show();
    QWidget child(&parent);
    UseCtrl(&child, false);
    EXPECT_FALSE(child.isVisible());
    EXPECT_FALSE(child.isEnabled());
    UseCtrl(&child, true);
    EXPECT_TRUE(child.isVisible());
    EXPECT_TRUE(child.isEnabled());
    UseCtrl(nullptr, true);
}

} // namespace
