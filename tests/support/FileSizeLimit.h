// Real write failures for tests: AAction runs in a forked child process whose files may not
// grow beyond ALimit bytes. SIGXFSZ is ignored there, so a write past the limit fails with
// EFBIG as it would on a full disk. The child must not write to the test's own output (that
// is a file too): what AAction returns comes back through a pipe.
#pragma once

#include <QString>

#include <functional>

struct TLimitedRun
{
    bool Exited = false; // the child ended normally (not by a signal)
    QString Output; // AAction's result, or "exception: <what>" when it threw
};

TLimitedRun RunWithFileSizeLimit(long ALimit, const std::function<QString()> &AAction);
