/*
 * Checks how a stable device id is found: a valid machine id is brought into one fixed form and
 * used, otherwise an id is generated and kept in a file for later starts. Temporary folders hold
 * that file, so no test touches a real one.
 */
#include "device/DeviceInfo.h"

#include "rtl/SysUtils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DeviceInfo, FormatsMachineIds)
{
    // The result is in lower case with groups of 8-4-4-4-12. Input may have no dashes or exactly
    // these, and a line end is ignored; all else gives empty text, which marks the id as unusable.
    const QList<std::pair<QByteArray, QString>> cases = {
        {"0123456789ABCDEF0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
        {"0123456789abcdef0123456789abcdef\n", "01234567-89ab-cdef-0123-456789abcdef"},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", "01234567-89ab-cdef-0123-456789abcdef"},
        {"0123456789abcdef0123456789abcde", ""}, // 31 digits
        {"0123456789abcdef0123456789abcdeg", ""}, // not hexadecimal
        {"0123456-789ab-cdef-0123-456789abcdef", ""}, // misplaced groups
        {"", ""},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(FormatMachineId(raw), expected) << raw.toStdString();
}

TEST(DeviceInfo, MachineIdWinsOverTheKeptOne)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("device.id");
    EXPECT_EQ(MachineUniqueIdFrom("0123456789abcdef0123456789abcdef", kept),
        "01234567-89ab-cdef-0123-456789abcdef");
    // With a usable machine id the fallback file is not even created.
    EXPECT_FALSE(QFile::exists(kept));
}

TEST(DeviceInfo, WithoutMachineIdAGeneratedIdIsKept)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("device.id");
    const QString first = MachineUniqueIdFrom(QByteArray(), kept);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    // "garbage" is treated like a missing machine id, so the id kept by the first call is read
    // again.
    EXPECT_EQ(MachineUniqueIdFrom("garbage", kept), first) << "the same id at the next start";

    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A kept file without a valid id is not returned as it is; a new id takes its place.
    file.write("damaged");
    file.close();
    const QString replaced = MachineUniqueIdFrom(QByteArray(), kept);
    EXPECT_NE(replaced, first);
    // Formatting an id that already has the fixed form changes nothing, which makes this a check
    // of validity.
    EXPECT_EQ(FormatMachineId(replaced.toLatin1()), replaced);
}

TEST(DeviceInfo, UnwritableFallbackRaises)
{
    QTemporaryDir dir;
    // The folder "none" is missing, so the id cannot be kept. Raising avoids returning an id that
    // would differ at the next start.
    EXPECT_THROW(MachineUniqueIdFrom(QByteArray(), dir.filePath("none/device.id")), Exception);
}

TEST(DeviceInfo, ThisMachineHasAnIdAndAName)
{
    QTemporaryDir dir;
    // The id may come from the machine or from the file, so only its form is checked.
    const QString id = MachineUniqueId(dir.filePath("device.id"));
    EXPECT_EQ(FormatMachineId(id.toLatin1()), id);
    EXPECT_FALSE(MachineName().isEmpty());
}

} // namespace
