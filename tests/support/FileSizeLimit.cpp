/*
 * Runs an action in a forked child under a file size limit and brings its text back through a
 * pipe. The parent reads to the end of the pipe before it waits for the child; the other way
 * round, a long result could fill the pipe and block both.
 */
#include "FileSizeLimit.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One write may take only part of the text, hence the loop; an error ends it silently.
void WriteAll(int AFd, const std::string &AText)
{
    size_t done = 0;
    while (done < AText.size()) {
        const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

[[noreturn]] void RunChild(int AFd, long ALimit, const std::function<QString()> &AAction)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {rlim_t(ALimit), rlim_t(ALimit)};
    std::string result;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        result = "exception: setrlimit failed";
    } else {
        try {
            result = AAction().toStdString();
        } catch (const std::exception &AError) {
            result = std::string("exception: ") + AError.what();
        } catch (...) {
            result = "exception: unknown";
        }
    }
    // The limit applies to files, not to pipes. Leaving with _exit skips the exit handlers and the
    // buffered output inherited from the parent.
    WriteAll(AFd, result);
    ::close(AFd);
    ::_exit(0);
}

} // namespace

TLimitedRun RunWithFileSizeLimit(long ALimit, const std::function<QString()> &AAction)
{
    int fds[2];
    TLimitedRun run;
    if (::pipe(fds) != 0)
        return run;
    // If fork fails, the read below meets the end of the pipe at once and Exited stays false.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        RunChild(fds[1], ALimit, AAction);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.Exited = WIFEXITED(status);
    run.Output = QString::fromStdString(output);
    return run;
}
