// Status ids and texts that controls report in their "onStatus" events: the id goes to the
// event property "statusID", the text to "statusText".
#pragma once

#include <QLatin1String>
#include <QString>

#include <cstdint>

inline constexpr int32_t STATUS_NONE = 0;
inline constexpr int32_t STATUS_INACTIVE = 1;
inline constexpr int32_t STATUS_ACTIVE = 2;
inline constexpr int32_t STATUS_IDLE = 3;
inline constexpr int32_t STATUS_DISCONNECTED = 4;
inline constexpr int32_t STATUS_CONNECTED = 5;
inline constexpr int32_t STATUS_UPLOAD = 6;
inline constexpr int32_t STATUS_UPLOADING = 7;
inline constexpr int32_t STATUS_UPLOADED = 8;
inline constexpr int32_t STATUS_PHONE_DIALING = 9;
inline constexpr int32_t STATUS_PHONE_RINGING = 10;
inline constexpr int32_t ERROR_UPLOAD_FAILED = 105;

inline constexpr QLatin1String STATUS_TEXT_INACTIVE("inactive");
inline constexpr QLatin1String STATUS_TEXT_ACTIVE("active");
inline constexpr QLatin1String STATUS_TEXT_UPLOAD("upload");
// Filled with the upload's progress in percent.
inline constexpr QLatin1String STATUS_TEXT_UPLOADING("uploading %d%%");
inline constexpr QLatin1String STATUS_TEXT_UPLOADED("uploaded");
inline constexpr QLatin1String STATUS_TEXT_PHONE_DIALING("dialing");
inline constexpr QLatin1String STATUS_TEXT_UPLOAD_FAILED("upload failed");

// The text of a status id; empty for the ids that no control reports with a text. The text of
// STATUS_UPLOADING is the pattern; UploadingStatusText fills it.
QString StatusText(int32_t AStatusID);
// "uploading 42%" for 42.
QString UploadingStatusText(int32_t AProgress);
