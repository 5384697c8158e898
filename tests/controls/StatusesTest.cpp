/*
 * Checks the fixed text behind each status id and the text built from an upload percentage, both
 * plain functions that need no application.
 */
#include "RUX.Statuses.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(Statuses, TextsOfTheReportedIds)
{
    // The uploading text is the raw printf pattern, percent sign still doubled; ids without a text
    // give an empty string.
    const QList<std::pair<int32_t, QString>> cases = {
        {STATUS_NONE, ""},
        {STATUS_INACTIVE, "inactive"},
        {STATUS_ACTIVE, "active"},
        {STATUS_IDLE, ""},
        {STATUS_UPLOAD, "upload"},
        {STATUS_UPLOADING, "uploading %d%%"},
        {STATUS_UPLOADED, "uploaded"},
        {STATUS_PHONE_DIALING, "dialing"},
        {STATUS_PHONE_RINGING, ""},
        {ERROR_UPLOAD_FAILED, "upload failed"},
        {11, ""},
    };
    for (const auto &[id, text] : cases)
        EXPECT_EQ(StatusText(id), text) << id;
}

TEST(Statuses, UploadingTextCarriesThePercentage)
{
    EXPECT_EQ(UploadingStatusText(0), "uploading 0%");
    EXPECT_EQ(UploadingStatusText(42), "uploading 42%");
    EXPECT_EQ(UploadingStatusText(100), "uploading 100%");
}

} // namespace
