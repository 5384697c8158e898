// What the end-to-end tests share: input through the XTEST extension, a private Xvfb display,
// screenshots of it and waits on conditions. Everything runs on the test's thread.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <memory>

// Keyboard and mouse input through the XTEST extension, loaded at run time. Each action opens
// its own connection to the display and closes it again, so nothing in the test process holds
// an X connection while brokers and servers start and stop.
// The few Xlib types the calls need, declared here: Xlib's header defines macros (Bool, None,
// Status ...) that clash with Qt's headers.
struct _XDisplay;

class TXInput
{
    using Display = _XDisplay;
    using KeySym = unsigned long;
    using KeyCode = unsigned char;
    static constexpr int True = 1;
    static constexpr int False = 0;

public:
    explicit TXInput(const QString &ADisplay)
    {
        FX11 = dlopen("libX11.so.6", RTLD_NOW);
        FXtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!FX11 || !FXtst)
            return;
        OpenDisplay = reinterpret_cast<decltype(OpenDisplay)>(dlsym(FX11, "XOpenDisplay"));
        CloseDisplay = reinterpret_cast<decltype(CloseDisplay)>(dlsym(FX11, "XCloseDisplay"));
        Flush = reinterpret_cast<decltype(Flush)>(dlsym(FX11, "XFlush"));
        Sync = reinterpret_cast<decltype(Sync)>(dlsym(FX11, "XSync"));
        StringToKeysym = reinterpret_cast<decltype(StringToKeysym)>(dlsym(FX11, "XStringToKeysym"));
        KeysymToKeycode
            = reinterpret_cast<decltype(KeysymToKeycode)>(dlsym(FX11, "XKeysymToKeycode"));
        FakeKey = reinterpret_cast<decltype(FakeKey)>(dlsym(FXtst, "XTestFakeKeyEvent"));
        FakeButton = reinterpret_cast<decltype(FakeButton)>(dlsym(FXtst, "XTestFakeButtonEvent"));
        FakeMotion = reinterpret_cast<decltype(FakeMotion)>(dlsym(FXtst, "XTestFakeMotionEvent"));
        FDisplayName = ADisplay.toLatin1();
    }
    bool IsValid()
    {
        if (!OpenDisplay || !Sync || !FakeKey || !FakeButton || !FakeMotion)
            return false;
        const bool open = Open();
        Close();
        return open;
    }

    void Key(const char *AKeysym, bool AShift = false)
    {
        Open();
        SendKey(AKeysym, AShift);
        Close();
    }
    void Type(const QString &AText)
    {
        Open();
        for (const QChar c : AText) {
            if (c == QLatin1Char('-'))
                SendKey("minus", false);
            else
                SendKey(QByteArray(1, char(c.toLower().toLatin1())).constData(), c.isUpper());
        }
        Close();
    }
    void Click(QPoint AAt)
    {
        Open();
        PointAt(AAt);
        FakeButton(FDisplay, 1, True, 0);
        FakeButton(FDisplay, 1, False, 0);
        Flush(FDisplay);
        Close();
    }
    // Two clicks at AAt, the second 100 ms after the first as the X server counts it: the server
    // holds the second press back, so a busy test process cannot stretch the pause between them.
    void DoubleClick(QPoint AAt)
    {
        Open();
        PointAt(AAt);
        FakeButton(FDisplay, 1, True, 0);
        FakeButton(FDisplay, 1, False, 0);
        FakeButton(FDisplay, 1, True, 100);
        FakeButton(FDisplay, 1, False, 0);
        // The connection stays until the server has handled the held-back events too.
        Sync(FDisplay, False);
        Close();
    }
    // Presses the left button at AFrom, moves to ATo in small steps and releases it there.
    void Drag(QPoint AFrom, QPoint ATo)
    {
        Open();
        PointAt(AFrom);
        FakeButton(FDisplay, 1, True, 0);
        Flush(FDisplay);
        const int steps = 20;
        for (int step = 1; step <= steps; ++step) {
            const QPoint at = AFrom + (ATo - AFrom) * step / steps;
            FakeMotion(FDisplay, -1, at.x(), at.y(), 0);
            Flush(FDisplay);
            QTest::qWait(20);
        }
        FakeButton(FDisplay, 1, False, 0);
        Flush(FDisplay);
        Close();
    }
    void MoveTo(QPoint AAt)
    {
        Open();
        FakeMotion(FDisplay, -1, AAt.x(), AAt.y(), 0);
        Flush(FDisplay);
        Close();
    }

private:
    // Moves the pointer to AAt and lets the window see it there before a button goes down.
    void PointAt(QPoint AAt)
    {
        FakeMotion(FDisplay, -1, AAt.x(), AAt.y(), 0);
        Flush(FDisplay);
        QTest::qWait(50);
    }
    bool Open()
    {
        FDisplay = OpenDisplay(FDisplayName.constData());
        return FDisplay != nullptr;
    }
    void Close()
    {
        if (FDisplay)
            CloseDisplay(FDisplay);
        FDisplay = nullptr;
    }
    void SendKey(const char *AKeysym, bool AShift)
    {
        const unsigned shift = KeysymToKeycode(FDisplay, StringToKeysym("Shift_L"));
        const unsigned code = KeysymToKeycode(FDisplay, StringToKeysym(AKeysym));
        if (AShift)
            FakeKey(FDisplay, shift, True, 0);
        FakeKey(FDisplay, code, True, 0);
        FakeKey(FDisplay, code, False, 0);
        if (AShift)
            FakeKey(FDisplay, shift, False, 0);
        Flush(FDisplay);
        QTest::qWait(20);
    }

    void *FX11 = nullptr;
    void *FXtst = nullptr;
    QByteArray FDisplayName;
    Display *FDisplay = nullptr;
    Display *(*OpenDisplay)(const char *) = nullptr;
    int (*CloseDisplay)(Display *) = nullptr;
    int (*Flush)(Display *) = nullptr;
    int (*Sync)(Display *, int) = nullptr;
    KeySym (*StringToKeysym)(const char *) = nullptr;
    KeyCode (*KeysymToKeycode)(Display *, KeySym) = nullptr;
    int (*FakeKey)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*FakeButton)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*FakeMotion)(Display *, int, int, int, unsigned long) = nullptr;
};

inline bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 30000)
{
    return QTest::qWaitFor(ACondition, ATimeoutMs);
}

// A private X server (Xvfb, 1920 x 1080, 24 bits) on a display number it chooses itself.
class TXvfb
{
public:
    ~TXvfb()
    {
        if (FProcess) {
            FProcess->terminate();
            FProcess->waitForFinished(5000);
        }
    }
    bool Start()
    {
        FProcess = std::make_unique<QProcess>();
        FProcess->setProgram(QStringLiteral("Xvfb"));
        FProcess->setArguments(
            {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        FProcess->start();
        if (!FProcess->waitForStarted(10000))
            return false;
        if (!WaitFor(
                [this] {
                    return FProcess->canReadLine() || FProcess->state() == QProcess::NotRunning;
                },
                20000))
            return false;
        const QByteArray number = FProcess->readLine().trimmed();
        if (number.isEmpty())
            return false;
        FDisplayName = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }
    const QString &DisplayName() const { return FDisplayName; }

    // The whole screen, saved to APath (PNG) and read back.
    QImage Screenshot(const QString &APath) const
    {
        QProcess import;
        import.start(
            QStringLiteral("import"), {"-display", FDisplayName, "-window", "root", APath});
        import.waitForFinished(30000);
        return QImage(APath);
    }

private:
    std::unique_ptr<QProcess> FProcess;
    QString FDisplayName;
};

// Pixels of AImage inside ARect whose colour is within ATolerance of AColour.
inline int CountNear(const QImage &AImage, const QRect &ARect, QColor AColour, int ATolerance)
{
    int count = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QColor pixel = AImage.pixelColor(x, y);
            if (std::abs(pixel.red() - AColour.red()) + std::abs(pixel.green() - AColour.green())
                    + std::abs(pixel.blue() - AColour.blue())
                <= ATolerance)
                ++count;
        }
    return count;
}
