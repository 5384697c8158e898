/*
 * Maps the status ids of controls to their lower-case texts and fills the progress pattern. Both
 * functions keep no state, and an id without a text, such as STATUS_IDLE, gives an empty string.
 */
#include "RUX.Statuses.h"

#include "rtl/SysUtils.h"

QString StatusText(int32_t AStatusID)
{
    switch (AStatusID) {
    case STATUS_INACTIVE:
        return STATUS_TEXT_INACTIVE;
    case STATUS_ACTIVE:
        return STATUS_TEXT_ACTIVE;
    case STATUS_UPLOAD:
        return STATUS_TEXT_UPLOAD;
    case STATUS_UPLOADING:
        return STATUS_TEXT_UPLOADING;
    case STATUS_UPLOADED:
        return STATUS_TEXT_UPLOADED;
    case STATUS_PHONE_DIALING:
        return STATUS_TEXT_PHONE_DIALING;
    case ERROR_UPLOAD_FAILED:
        return STATUS_TEXT_UPLOAD_FAILED;
    default:
        return {};
    }
}

QString UploadingStatusText(int32_t AProgress)
{
    return Format(STATUS_TEXT_UPLOADING, AProgress);
}
