// The media backend of Qt Multimedia: the station uses FFmpeg. Debian's Qt loads GStreamer by
// default, which takes the process down without its plugin packages. Call before the
// application object exists; a QT_MEDIA_BACKEND already set is kept.
#pragma once

void ChooseMediaBackend();
