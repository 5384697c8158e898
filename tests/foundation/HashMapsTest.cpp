/*
 * Checks a map from text keys to plain pointers that keeps its entries sorted by key. Whether case
 * counts is fixed at construction and decides both which keys are equal and how they are ordered.
 * Entries are reached by key or by position, and positions shift as keys are added or deleted. The
 * map stores addresses without owning what they point to.
 */
#include "QtPrinters.h"
#include "_QOR.HashMaps.h"

#include "rtl/Classes.h"

#include <gtest/gtest.h>

namespace {

// Walks the positions, so the result shows the stored order.
QStringList KeysOf(const TCustomPointerMap &AMap)
{
    QStringList keys;
    for (int i = 0; i < AMap.Count(); ++i)
        keys << AMap.KeyByIndex(i);
    return keys;
}

// Only the distinct addresses matter to the maps.
int a = 1, b = 2, c = 3;

} // namespace

TEST(PointerMap, ConstructorsChooseTheComparison)
{
    EXPECT_TRUE(TPointerMap().CaseSensitive());
    EXPECT_TRUE(TPointerMap(true).CaseSensitive());
    EXPECT_FALSE(TPointerMap(false).CaseSensitive());
}

TEST(PointerMap, KeysWithoutRegardToCaseAreOneKeyWithTheFirstSpelling)
{
    TPointerMap map(false);
    map.SetValue("Name", &a);
    // Replaces the value of the existing entry; the key keeps its spelling.
    map.SetValue("NAME", &b);
    map.SetValue("name", &c);
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.KeyByIndex(0), "Name");
    EXPECT_EQ(map.ValueByIndex(0), &c);
    EXPECT_EQ(map.Values("nAmE"), &c);
}

TEST(PointerMap, CaseSensitiveKeysAreDistinct)
{
    TPointerMap map;
    map.SetValue("Name", &a);
    map.SetValue("name", &b);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Values("Name"), &a);
    EXPECT_EQ(map.Values("NAME"), nullptr);
}

TEST(PointerMap, OrderOfKeys)
{
    struct Case
    {
        bool CaseSensitive;
        QStringList Inserted;
        QStringList Expected;
    };
    // Without case, letters compare as capitals: B (0x42) comes before the underscore (0x5F), so
    // "_x" is last. With case, the underscore falls between A (0x41) and a (0x61). A key that
    // begins another one precedes it.
    const Case cases[] = {
        {false, {"b", "A", "_x", "a1"}, {"A", "a1", "b", "_x"}},
        {true, {"b", "A", "_x", "a1"}, {"A", "_x", "a1", "b"}},
        {false, {"abc", "ab"}, {"ab", "abc"}},
        {true, {"abc", "ab"}, {"ab", "abc"}},
        // Only a-z fold: the accented letters stay two keys, sorted by code unit.
        {false, {QString::fromUtf8("ä"), QString::fromUtf8("Ä")},
            {QString::fromUtf8("Ä"), QString::fromUtf8("ä")}},
        // Numeric ids in ascending number order are not ascending texts.
        {false, {"1", "2", "10", "100", "11", "20"}, {"1", "10", "100", "11", "2", "20"}},
    };
    for (const Case &test : cases) {
        TPointerMap map(test.CaseSensitive);
        for (const QString &key : test.Inserted)
            map.SetValue(key, &a);
        EXPECT_EQ(KeysOf(map), test.Expected) << test.Inserted.join(",").toStdString();
    }
}

TEST(PointerMap, FindGivesThePositionOrTheInsertionPoint)
{
    TPointerMap map(false);
    int position = -1;
    EXPECT_FALSE(map.Find("x", position));
    EXPECT_EQ(position, 0);
    map.SetValue("b", &a);
    map.SetValue("d", &b);
    EXPECT_TRUE(map.Find("D", position));
    EXPECT_EQ(position, 1);
    // Between b at 0 and d at 1, "c" would go in at 1; "e" would go at 2, which equals the count.
    EXPECT_FALSE(map.Find("c", position));
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(map.Find("e", position));
    EXPECT_EQ(position, 2);
    EXPECT_TRUE(map.Exists("B"));
    EXPECT_FALSE(map.Exists("a"));
}

TEST(PointerMap, IndexErrors)
{
    TPointerMap map;
    EXPECT_THROW(map.KeyByIndex(0), EListError);
    map.SetValue("a", &a);
    EXPECT_THROW(map.ValueByIndex(1), EListError);
    EXPECT_THROW(map.ValueByIndex(-1), EListError);
    EXPECT_THROW(map.DeleteByIndex(1), EListError);
    try {
        // EXPECT_THROW checks only the type, so the message needs a handler of its own.
        map.Entry(5);
        FAIL();
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
}

TEST(PointerMap, DeletingNeverReleasesValues)
{
    // Owned here: had the map released it, the last read and the pointer's own release would touch
    // freed memory.
    auto value = std::make_unique<int>(7);
    TPointerMap map;
    map.SetValue("a", value.get());
    map.SetValue("b", &b);
    // Deleting an absent key does nothing.
    map.Delete("absent");
    EXPECT_EQ(map.Count(), 2);
    map.Delete("a");
    EXPECT_EQ(map.Count(), 1);
    map.DeleteByIndex(0);
    EXPECT_EQ(map.Count(), 0);
    map.SetValue("c", value.get());
    map.Clear();
    EXPECT_EQ(*value, 7);
}

TEST(PointerMap, AssignCopiesEntriesShallowly)
{
    TPointerMap source(false);
    source.SetValue("b", &b);
    source.SetValue("a", &a);
    TPointerMap target(false);
    target.SetValue("z", &c);
    // Replaces the old content, so "z" is gone; a null source just empties the map.
    target.Assign(&source);
    EXPECT_EQ(KeysOf(target), (QStringList {"a", "b"}));
    EXPECT_EQ(target.Values("a"), &a);
    target.Assign(nullptr);
    EXPECT_EQ(target.Count(), 0);
}

TEST(PointerMap, ManyKeysInAnyOrderStaySorted)
{
    TPointerMap map(false);
    // Runs down from 2000 to 2, then up from 1 to 1999. The two series share no number, which
    // gives 1334 keys, landing at scattered positions because they sort as texts.
    for (int i = 2000; i > 0; i -= 3)
        map.SetValue(QString::number(i), &a);
    for (int i = 1; i <= 2000; i += 3)
        map.SetValue(QString::number(i), &b);
    for (int i = 1; i < map.Count(); ++i)
        ASSERT_LT(CompareKeysIgnoreCase(map.KeyByIndex(i - 1), map.KeyByIndex(i)), 0);
}
