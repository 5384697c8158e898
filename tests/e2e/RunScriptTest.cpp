// The run command in a terminal: Ctrl+C ends it, and nothing it started or made is left: no
// process of its session and none of its folders in the temporary folder it was given.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The processes of session ASession that still run.
QStringList ProcessesOfSession(pid_t ASession)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid pgrp session ...; comm may hold blanks, so count after ")".
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // A zombie has ended already; only its parent's wait is missing.
        if (fields.size() > 3 && fields[3].toInt() == ASession && fields[0] != "Z")
            found << entry + " " + text.mid(text.indexOf('('), close - text.indexOf('(') + 1);
    }
    return found;
}

// Reads what the terminal shows until AUntil holds or ADeadline passes. Once the terminal
// has no writer left, AUntil is looked at every 100 ms.
template<typename F>
bool ReadUntil(int AMaster, std::string &AOutput, Clock::time_point ADeadline, F AUntil)
{
    bool open = true;
    while (!AUntil()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const int wait = int(std::min<long long>(left.count(), open ? 1000 : 100));
        pollfd fd {AMaster, POLLIN, 0};
        if (poll(&fd, open ? 1 : 0, wait) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(AMaster, buffer, sizeof buffer);
        if (n > 0)
            AOutput.append(buffer, size_t(n));
        else
            open = false;
    }
    return true;
}

TEST(RunScriptTest, CtrlCInATerminalLeavesNoProcessAndNoFolderBehind)
{
    // The run command configures its build tree as RelWithDebInfo; another tree would be
    // rebuilt under the other tests' feet.
    if (QStringLiteral(OSTREL_BUILD_TYPE) != QStringLiteral("RelWithDebInfo"))
        GTEST_SKIP() << "needs the RelWithDebInfo tree, this is " << OSTREL_BUILD_TYPE;
    QTemporaryDir temp;
    QTemporaryDir shots;
    ASSERT_TRUE(temp.isValid() && shots.isValid());

    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", temp.path().toLocal8Bit().constData(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (chdir(OSTREL_SOURCE_DIR) != 0)
            _exit(127);
        const std::string shot = shots.filePath(QStringLiteral("shot.png")).toStdString();
        execl("/bin/bash", "bash", "scripts/run", "--build", OSTREL_BUILD_DIR, "--screenshot",
            shot.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }

    std::string output;
    const bool started = ReadUntil(master, output, Clock::now() + std::chrono::minutes(4),
        [&] { return output.find("Ctrl+C ends all.") != std::string::npos; });
    // Ctrl+C as the terminal's user types it, whether or not the start got that far.
    const char interrupt = '\x03';
    ASSERT_EQ(write(master, &interrupt, 1), 1);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    ReadUntil(master, output, deadline, [&] {
        if (ended == 0)
            ended = waitpid(child, &status, WNOHANG);
        return ended == child;
    });
    if (ended != child) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    ASSERT_TRUE(started) << output;
    ASSERT_EQ(ended, child) << "scripts/run did not end after Ctrl+C:\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << output;

    // What the clean-up killed is gone once the kernel has reaped it.
    QStringList left = ProcessesOfSession(child);
    const auto reaped = Clock::now() + std::chrono::minutes(1);
    while (!left.isEmpty() && Clock::now() < reaped) {
        poll(nullptr, 0, 100); // a short pause between looks at /proc
        left = ProcessesOfSession(child);
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    const QStringList folders
        = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(folders.isEmpty()) << folders.join(QLatin1Char(' ')).toStdString() << "\n"
                                   << output;
}

} // namespace
