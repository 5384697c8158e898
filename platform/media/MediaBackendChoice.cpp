/*
 * Sets the backend through the process environment; an empty variable counts as unset.
 */
#include "MediaBackendChoice.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArray("ffmpeg"));
}
