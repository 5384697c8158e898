// The real ostrel program in a real X server (Xvfb on a display of its own), against the real
// mosquitto broker and the sample server: login from the box, the application list, a running
// application, a click the server records, a refused login and a broker restart. What the
// station shows is checked on screenshots, kept in the build tree.
#include "E2ESupport.h"
#include "MosquittoBroker.h"
#include "SampleServerProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString ServerPassword = QStringLiteral("srv-e2e-71c4");
const QString SystemPassword = QStringLiteral("sys-e2e-3b09");
const QString AlicePassword = QStringLiteral("wonder-land");

class StationE2ETest : public ::testing::Test
{
protected:
    StationE2ETest()
        : FBroker(
            {{"server", ServerPassword}, {"sysuser", SystemPassword}, {"alice", AlicePassword}},
            false, TSampleServerProcess::brokerAcl())
        , FServer({QStringLiteral(E2E_SCENARIOS "/station.json"), FBroker.address(),
              QStringLiteral("server"), ServerPassword})
    { }

    void SetUp() override
    {
        ASSERT_TRUE(FBroker.isRunning()) << FBroker.errorText().toStdString();
        ASSERT_TRUE(FServer.start()) << FServer.errorText().toStdString();
        ASSERT_TRUE(FXvfb.Start());
        FDisplayName = FXvfb.DisplayName();
        FInput = std::make_unique<TXInput>(FDisplayName);
        ASSERT_TRUE(FInput->IsValid()) << "no XTEST on " << FDisplayName.toStdString();
        QDir().mkpath(OwnRoot());
        WriteFile(QStringLiteral("ostrel.config"),
            QStringLiteral("[server]\nbroker=%1\npassword=%2\n[log]\ndebug=0\nstdlog=1\n")
                .arg(FBroker.address(), SystemPassword)
                .toUtf8());
    }

    void TearDown() override
    {
        if (FStation && FStation->state() != QProcess::NotRunning) {
            FStation->terminate();
            if (!FStation->waitForFinished(10000))
                FStation->kill();
            FStation->waitForFinished(5000);
        }
        if (HasFailure())
            std::fprintf(stderr, "--- station log ---\n%s\n", qPrintable(StationLog()));
    }

    QString OwnRoot() const { return FRoot.path() + QStringLiteral("/ostrel/"); }
    void WriteFile(const QString &AName, const QByteArray &AContent)
    {
        QFile file(OwnRoot() + AName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
    }

    void StartStation(const QStringList &AArgs = {})
    {
        FStation = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QOR_ROOT"), FRoot.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        FStation->setProcessEnvironment(env);
        FStation->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FStation->setStandardOutputFile(QProcess::nullDevice());
        FStation->start(QStringLiteral(OSTREL_PATH), AArgs);
        ASSERT_TRUE(FStation->waitForStarted(10000));
    }

    QString StationLog() const
    {
        QString text;
        const QDir logs(OwnRoot() + QStringLiteral("logs"));
        for (const QString &name : logs.entryList({"*.log"}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    int LogCount(const QString &AText) const { return int(StationLog().count(AText)); }
    bool WaitForLog(const QString &AText, int ACount = 1, int ATimeoutMs = 30000)
    {
        return WaitFor([&] { return LogCount(AText) >= ACount; }, ATimeoutMs);
    }

    // The whole screen, also kept as an artefact of the run.
    QImage Screenshot(const QString &AName)
    {
        const QString dir = QStringLiteral(E2E_ARTIFACTS);
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/')
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
            + QLatin1Char('-') + AName + QStringLiteral(".png");
        return FXvfb.Screenshot(path);
    }

    // Types the credentials into the login box (the user-name edit has the focus) and sends.
    void LogInFromTheBox(const QString &APassword)
    {
        FInput->MoveTo(QPoint(960, 500));
        FInput->Type(QStringLiteral("alice"));
        FInput->Key("Tab");
        FInput->Type(APassword);
        FInput->Key("Return");
    }

    TMosquittoBroker FBroker;
    TSampleServerProcess FServer;
    QTemporaryDir FRoot;
    QString FDisplayName;
    TXvfb FXvfb;
    std::unique_ptr<QProcess> FStation;
    std::unique_ptr<TXInput> FInput;
};

const QString SystemReady = QStringLiteral("state = 2 Ostrel_State_Sys_Connected");
const QString UserConnected = QStringLiteral("state = 5 Ostrel_State_Usr_Connected");
const QString AppActive = QStringLiteral("state = 6 Ostrel_State_App_Active");

} // namespace

TEST_F(StationE2ETest, LoginListApplicationClickAndBrokerRestart)
{
    StartStation();
    ASSERT_TRUE(WaitForLog(SystemReady));
    const QImage loginShot = Screenshot(QStringLiteral("login"));
    ASSERT_FALSE(loginShot.isNull());

    LogInFromTheBox(AlicePassword);
    ASSERT_TRUE(WaitForLog(UserConnected));
    // The list holds the desktop applications, sorted without regard to case.
    ASSERT_TRUE(WaitForLog(QStringLiteral("applications: Books, crm, zoo")));

    // Choose "crm" with the keyboard: the list has the focus.
    FInput->Key("Home");
    FInput->Key("Down");
    FInput->Key("Return");
    ASSERT_TRUE(WaitForLog(AppActive));
    ASSERT_TRUE(WaitForLog(QStringLiteral("Creating RUX control: label")));
    EXPECT_TRUE(FServer.waitForRecord([](const QJsonObject &ARecord) {
        return ARecord.value("app").toString() == "crm"
            && ARecord.value("event").toObject().value("event").toString() == "RequestUi.sy";
    }));
    QTest::qWait(1000);
    const QImage appShot = Screenshot(QStringLiteral("application"));
    ASSERT_FALSE(appShot.isNull());

    // The application area is laid out at 1920 x 1000 and scaled into the window's client area
    // (1920 x 960 above the footer): factor 0.96, centred.
    const double scale = 0.96;
    const QPointF origin((1920 - 1920 * scale) / 2 + 5 * scale, 5 * scale);
    auto toScreen = [&](double AX, double AY) {
        return QPoint(int(origin.x() + AX * scale), int(origin.y() + AY * scale));
    };
    // The login box is gone: its centre no longer looks as it did.
    const QRect loginRect(960 - 134, 480 - 78, 268, 157);
    int changed = 0;
    for (int y = loginRect.top(); y <= loginRect.bottom(); y += 2)
        for (int x = loginRect.left(); x <= loginRect.right(); x += 2)
            changed += loginShot.pixel(x, y) != appShot.pixel(x, y);
    EXPECT_GT(changed, 500);
    // The server's label is drawn: light text pixels on the dark style in its area.
    const QRect labelRect(toScreen(300, 40), toScreen(1200, 130));
    EXPECT_GT(CountNear(appShot, labelRect, QColor(0xf6, 0xe9, 0xdc), 120), 200);
    // The style's background where nothing is drawn ("Copper Dark": window or base colour).
    const QColor blank = appShot.pixelColor(toScreen(1600, 800));
    const bool styled
        = CountNear(appShot, QRect(toScreen(1600, 800), QSize(1, 1)), QColor(0x2a, 0x1f, 0x1a), 24)
        + CountNear(appShot, QRect(toScreen(1600, 800), QSize(1, 1)), QColor(0x36, 0x28, 0x22), 24);
    EXPECT_TRUE(styled) << blank.name().toStdString();

    // A click on the server's button reaches the server as its event.
    FInput->Click(toScreen(500, 360));
    EXPECT_TRUE(FServer.waitForRecord(
        [](const QJsonObject &ARecord) {
            return ARecord.value("event").toObject().value("event").toString() == "hello.onClick";
        },
        20000));

    // The broker goes away and comes back: the station connects again and runs the app again.
    const int activeBefore = LogCount(AppActive);
    ASSERT_TRUE(FBroker.restart()) << FBroker.errorText().toStdString();
    ASSERT_TRUE(FServer.waitForReadyCount(2, 30000));
    EXPECT_TRUE(WaitForLog(AppActive, activeBefore + 1, 60000));
}

TEST_F(StationE2ETest, ARefusedLoginShowsItsText)
{
    StartStation();
    ASSERT_TRUE(WaitForLog(SystemReady));
    LogInFromTheBox(QStringLiteral("wrong"));
    ASSERT_TRUE(WaitForLog(QStringLiteral("Ostrel_State_Sys_Connected"), 2));
    QTest::qWait(1000);
    const QImage shot = Screenshot(QStringLiteral("refused"));
    // The refusal text is drawn in yellow below the login box.
    EXPECT_GT(CountNear(shot, QRect(560, 560, 800, 300), QColor(Qt::yellow), 60), 30);
    EXPECT_EQ(LogCount(UserConnected), 0);
}
