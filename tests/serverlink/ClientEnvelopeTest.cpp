// The outbound side of the message client: the envelope, the queue and its flush, the
// login request, and what of a payload may reach a log line.
#include "ClientFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <thread>

namespace {

class ClientEnvelopeTest : public ClientFixture
{
protected:
    QString Id() const { return Client->ClientID(); }
};

// The payload is compared as text, so the order of the keys counts too. They are sorted without
// regard to case, which puts clientId before ClientType; sorting by character code would put
// ClientType first.
TEST_F(ClientEnvelopeTest, ControlEventAsGoldenText)
{
    ToAppReady();
    // Drops what was published on the way to the running state, so the counts below cover this
    // event only.
    World.Published.clear();
    // Two of the values passed in must lose against the client's own: the "event" entry gives way
    // to the event name in the first argument, and the clientId tag is replaced by the real client
    // ID. Other entries, such as messageId, pass through.
    Client->PostEvent(QStringLiteral("hello.onClick"), QStringLiteral("hello"),
        {{"stdevent", "onchange"}, {"autosync", 1}, {"event", "hello.click"}},
        {{"text", "Hi"}, {"width", 1.5}}, {{"count", qint64(3)}},
        {{"clientId", "forged"}, {"messageId", "m1"}});
    EXPECT_TRUE(World.Published.isEmpty()) << "posted events wait for the tick";
    Tick();

    ASSERT_EQ(World.Published.size(), 1);
    EXPECT_EQ(World.Published[0].Topic, "alice/2server/crm");
    const QString expected = QStringLiteral(
        R"({"autosync":1,"clientId":"%1","ClientType":"","deviceId":"%2","event":"hello.onClick",)"
        R"("object":"hello","parameters":{"count":3},"properties":{"text":"Hi","width":1.5},)"
        R"("stdevent":"onchange","tags":{"clientId":"%1","messageId":"m1"},"ver":3})")
                                 .arg(Id(), TEST_DEVICE_ID);
    EXPECT_EQ(QString::fromUtf8(World.Published[0].Payload), expected);
}

// An empty object name and empty property and parameter lists are left out of the envelope instead
// of being sent as empty values. SendEvent publishes at once, so no tick is needed here.
TEST_F(ClientEnvelopeTest, EventWithoutPartsHasOnlyTags)
{
    ToAppReady();
    World.Published.clear();
    Client->SendEvent(QStringLiteral("ping"), QString(), {}, {}, {}, {});
    ASSERT_EQ(World.Published.size(), 1);
    EXPECT_EQ(QString::fromUtf8(World.Published[0].Payload),
        QStringLiteral(R"({"clientId":"%1","ClientType":"","deviceId":"%2","event":"ping",)"
                       R"("tags":{"clientId":"%1"},"ver":3})")
            .arg(Id(), TEST_DEVICE_ID));
}

struct FlushCase
{
    const char *Title;
    int Posted;
};

class ClientFlushTest : public ClientFixture, public ::testing::WithParamInterface<FlushCase>
{ };

// The shape of the payload depends on the number of queued events: nothing is published for none,
// a plain object for one, and an array in posting order for more. A receiver has to handle both
// forms.
TEST_P(ClientFlushTest, OneTickPublishesTheQueueAsOne)
{
    ToAppReady();
    World.Published.clear();
    for (int i = 0; i < GetParam().Posted; ++i)
        Client->PostEvent(QStringLiteral("e%1").arg(i), QString(), {}, {}, {}, {});
    Tick();
    // An empty queue must not cause an empty array to be sent on every tick.
    if (GetParam().Posted == 0) {
        EXPECT_TRUE(World.Published.isEmpty());
        return;
    }
    ASSERT_EQ(World.Published.size(), 1);
    const QJsonDocument document = QJsonDocument::fromJson(World.Published[0].Payload);
    if (GetParam().Posted == 1) {
        ASSERT_TRUE(document.isObject());
        EXPECT_EQ(document.object().value("event").toString(), "e0");
    } else {
        ASSERT_TRUE(document.isArray());
        const QJsonArray list = document.array();
        ASSERT_EQ(list.size(), GetParam().Posted);
        for (int i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].toObject().value("event").toString(), QStringLiteral("e%1").arg(i));
    }
    // The batch must have left the queue after a successful publish, or the next tick would send
    // it again.
    EXPECT_EQ(Client->OutBufferCount(), 0);
    Tick();
    EXPECT_EQ(World.Published.size(), 1) << "nothing left for the next tick";
}

// The titles become test names, and with these counts each of the three payload shapes is run.
INSTANTIATE_TEST_SUITE_P(Counts, ClientFlushTest,
    ::testing::Values(FlushCase {"None", 0}, FlushCase {"One", 1}, FlushCase {"Three", 3}),
    [](const auto &AInfo) { return std::string(AInfo.param.Title); });

TEST_F(ClientEnvelopeTest, EventsPostedBeforeTheApplicationRunsLeaveWithTheFirstFlush)
{
    // Posting is allowed in any state. The event waits in the queue, because its topic needs the
    // user and the application, which aren't known yet.
    Client->PostEvent(QStringLiteral("early"), QString(), {}, {}, {}, {});
    ToAppReady();
    // The tick that enters the running state already flushes.
    ASSERT_EQ(World.Published.size(), 3);
    // The first two publications belong to the way up to the running state; the early event comes
    // third and goes to the application's topic.
    EXPECT_EQ(World.Published[2].Topic, "alice/2server/crm");
    EXPECT_EQ(World.Published[2].Object().value("event").toString(), "early");
}

// The values are checked while posting, so the caller gets the error and no half-built event stays
// behind in the queue. The message names the parameter and the number of its type.
TEST_F(ClientEnvelopeTest, UnsupportedValueTypeQueuesNothing)
{
    try {
        Client->PostEvent(QStringLiteral("e"), QString(), {}, {}, {{"flag", true}}, {});
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Unsupported value type of param flag: 11");
    }
    EXPECT_EQ(Client->OutBufferCount(), 0);
}

// Events leave the queue only when their publish has succeeded. After a failure the client goes to
// STATE_ABORT, and the batch must stay in front of what is posted later, so that the server sees
// the events in their original order.
TEST_F(ClientEnvelopeTest, FailedFlushKeepsTheWholeBatchAheadOfLaterPosts)
{
    ToAppReady();
    for (int i = 0; i < 3; ++i)
        Client->PostEvent(QStringLiteral("e%1").arg(i), QString(), {}, {}, {}, {});
    World.FailPublish = true;
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
    EXPECT_EQ(Client->OutBufferCount(), 3);
    // Posted while the client is in the abort state; it has to queue up behind the three kept
    // events.
    Client->PostEvent(QStringLiteral("e3"), QString(), {}, {}, {}, {});

    World.FailPublish = false;
    World.Published.clear();
    // Sets the running state directly, without a new login, so that only the flush is tested.
    Client->SetClientState(STATE_APP_READY);
    Tick();
    ASSERT_EQ(World.Published.size(), 1);
    const QJsonArray list = QJsonDocument::fromJson(World.Published[0].Payload).array();
    // One array carries the kept events and the later one: e0, e1, e2, e3.
    ASSERT_EQ(list.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i].toObject().value("event").toString(), QStringLiteral("e%1").arg(i));
}

// PostEvent may be called from any thread while another one flushes. An event that falls between
// the taking and the emptying of the queue would be missing from the total of 4 * 50 = 200. Only
// the number is checked, since the order between threads isn't fixed.
TEST_F(ClientEnvelopeTest, PostsFromManyThreadsAreAllQueued)
{
    ToAppReady();
    World.Published.clear();
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the thread may still be
        // starting.
        posters.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                Client->PostEvent(
                    QStringLiteral("t%1").arg(t), QString(), {}, {}, {{"i", qint64(i)}}, {});
            }
        });
    }
    // Flushes while the posters run.
    for (int i = 0; i < 20; ++i)
        Tick();
    // All posters must have ended before the last tick, or events posted after it would stay in
    // the queue and be missing from the count.
    for (std::thread &poster : posters)
        poster.join();
    Tick();

    int received = 0;
    for (const TFakePublication &publication : World.Published) {
        const QJsonDocument document = QJsonDocument::fromJson(publication.Payload);
        // A publication is an array when several events were waiting and a single object
        // otherwise, so the number of messages isn't the number of events.
        received += document.isArray() ? int(document.array().size()) : 1;
    }
    EXPECT_EQ(received, threads * perThread);
}

TEST_F(ClientEnvelopeTest, LoginRequestCarriesTheDigestAndIsNeverLogged)
{
    ToSystemReady();
    // The umlaut matters: the digest is taken over the UTF-8 bytes, and any other encoding would
    // give a different one.
    const QString password = QStringLiteral("wönder-land");
    Client->Login(QStringLiteral("alice"), password);
    Tick();

    ASSERT_EQ(World.Published.size(), 1);
    EXPECT_EQ(World.Published[0].Topic, "sysuser/2server/login");
    const QJsonObject request = World.Published[0].Object();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(request.value("event").toString(), "Login");
    EXPECT_EQ(request.value("ver").toInt(), 3);
    // The password itself isn't sent, only its digest. The device ID also serves as request ID.
    EXPECT_EQ(request.value("parameters").toObject(),
        (QJsonObject {{"password", digest}, {"requestId", TEST_DEVICE_ID}, {"username", "alice"}}));
    EXPECT_FALSE(request.contains("object"));
    EXPECT_FALSE(request.contains("properties"));
    EXPECT_EQ(request.value("tags").toObject(), (QJsonObject {{"clientId", Id()}}));

    // Both collections of log lines are searched, for the password, its digest and the system
    // account's secret.
    const QString everything = Lines.join('\n') + Log.Lines().join('\n');
    EXPECT_FALSE(everything.contains(digest));
    EXPECT_FALSE(everything.contains(password));
    EXPECT_FALSE(everything.contains("sys-secret"));
    // The login isn't logged with a mask, as other events are: there is no publication line for it
    // at all.
    EXPECT_TRUE(LinesContaining("PUBLISHING").isEmpty());
}

// Masking applies to the log line only. If it touched the payload, the server would receive "***"
// as the new password.
TEST_F(ClientEnvelopeTest, PublicationLineMasksPasswords)
{
    ToAppReady();
    Lines.clear();
    Client->SendEvent(QStringLiteral("ChangePassword"), {{"password", "hunter2"}, {"user", "al"}});
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].startsWith("MQTT: PUBLISHING TO alice/2server/crm: {"));
    EXPECT_TRUE(Lines[0].contains(R"("password":"***")"));
    EXPECT_FALSE(Lines[0].contains("hunter2"));
    EXPECT_TRUE(World.Published.last().Payload.contains("hunter2")) << "the server gets it";
}

TEST_F(ClientEnvelopeTest, LongPublicationIsSentWholeAndLoggedCutWithItsSize)
{
    ToAppReady();
    Lines.clear();
    // All characters here are outside ASCII: 3001 characters take 3000 * 2 + 3 = 6003 bytes in
    // UTF-8. A size counted in characters would therefore differ from the bytes sent.
    const QString note = QString(3000, QChar(0xE9)) + QChar(0x20AC);
    Client->SendEvent(QStringLiteral("Save"), {{"aPassword", "hunter2"}, {"note", note}});
    ASSERT_EQ(Lines.size(), 1);
    const QByteArray payload = World.Published.last().Payload;
    const QJsonObject parameters = World.Published.last().Object().value("parameters").toObject();
    EXPECT_EQ(parameters.value("note").toString(), note) << "the server gets all of it";
    // The line shows the first 2 KB of the text, its password masked, and the bytes sent.
    QString shown = QString::fromUtf8(payload).left(LOG_PAYLOAD_LIMIT);
    // The text is cut first and masked afterwards, so the limit counts characters of the original
    // payload. Masking "hunter2" then makes the shown part four characters shorter.
    shown.replace(QStringLiteral("\"hunter2\""), QStringLiteral("\"***\""));
    EXPECT_EQ(Lines[0],
        QStringLiteral("MQTT: PUBLISHING TO alice/2server/crm: ") + shown
            + QStringLiteral("... (%1 bytes)").arg(payload.size()));
}

TEST(ClientMaskPasswords, Table)
{
    // Keys match in any case and with text before "password". An escaped quote doesn't end the
    // value, a number is replaced by a quoted mask, and the blanks around the colon stay. A value
    // that merely mentions a password is left alone, as is text that isn't JSON.
    const QList<std::pair<QString, QString>> cases = {
        {R"({"password":"x"})", R"({"password":"***"})"},
        {R"({"a":1,"Password" : "a\"b","c":2})", R"({"a":1,"Password" : "***","c":2})"},
        {R"({"newPassword":12345})", R"({"newPassword":"***"})"},
        {R"([{"parameters":{"password":"d41d8cd9"}}])", R"([{"parameters":{"password":"***"}}])"},
        {R"({"text":"my password is long"})", R"({"text":"my password is long"})"},
        {R"(not json)", R"(not json)"},
    };
    for (const auto &[input, masked] : cases)
        EXPECT_EQ(MaskPasswords(input), masked) << input.toStdString();
}

// Cutting a payload can remove the closing quote of a password, and a mask that looks for a
// complete value would then miss it. These cases place the cut inside the value.
TEST(ClientLoggedPayload, PasswordsInTheShownPartStayMasked)
{
    const QString filler(LOG_PAYLOAD_LIMIT, QLatin1Char(' '));
    struct Case
    {
        const char *Name;
        QString Payload;
        const char *Hidden;
    };
    // Fills up with blanks so that AHead ends exactly at the limit: LIMIT - n blanks and n
    // characters of head. What follows, starting with "x", falls behind the cut.
    const auto straddling = [&](const QString &AHead) {
        return filler.left(LOG_PAYLOAD_LIMIT - AHead.size()) + AHead + QStringLiteral("x y\"}");
    };
    // In the last case the cut falls between a backslash and the character it escapes, so the
    // value ends in an incomplete escape.
    const Case cases[] = {
        {"short", R"({"password":"hunter2"})", "hunter2"},
        {"inside the shown part", R"({"password":"hunter2",)" + filler + "}", "hunter2"},
        {"value cut before its end", straddling(R"({"password":"top secre)"), "secre"},
        {"value cut after a backslash", straddling(R"({"password":"top\)"), "top"},
    };
    for (const Case &c : cases) {
        const QString logged = LoggedPayload(c.Payload);
        EXPECT_FALSE(logged.contains(QLatin1String(c.Hidden))) << c.Name;
        EXPECT_TRUE(logged.contains(R"("password":"***")")) << c.Name;
        // The 20 extra characters leave room for the cut mark and the byte count, such as "...
        // (2100 bytes)".
        EXPECT_LE(logged.size(), LOG_PAYLOAD_LIMIT + 20) << c.Name;
    }
}

// Topics are built from single levels, and each part is checked before it is joined. An empty last
// part leaves its level out together with the slash.
TEST(ClientTopics, Forms)
{
    EXPECT_EQ(mqtt_client_topic("sysuser", "login", "dev"), "sysuser/2client/login/dev");
    EXPECT_EQ(mqtt_client_topic("ann", "crm", ""), "ann/2client/crm");
    EXPECT_EQ(mqtt_server_topic("ann", "crm"), "ann/2server/crm");
    EXPECT_EQ(PasswordDigest(""), "d47674ac2c7e54972b55dccb0338e717");
    // No name may widen a subscription or leave its level.
    for (const char *name : {"#", "a+b", "x/y", "ann/2client/#"}) {
        EXPECT_THROW(mqtt_client_topic(QString::fromLatin1(name), "crm", "#"), EQorError) << name;
        EXPECT_THROW(mqtt_client_topic("ann", QString::fromLatin1(name), "#"), EQorError) << name;
        EXPECT_THROW(mqtt_server_topic("ann", QString::fromLatin1(name)), EQorError) << name;
    }
    EXPECT_THROW(mqtt_client_topic("ann", "crm", "a/b"), EQorError);
    // Checked separately because the message has to name the offending level.
    try {
        mqtt_server_topic("+", "crm");
        FAIL();
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "Invalid topic level: +");
    }
}

// An application name with a wildcard would subscribe to the topics of other applications too. The
// error is raised on the tick, where the client turns it into the abort state and one log line.
TEST_F(ClientEnvelopeTest, ApplicationNameWithAWildcardIsNeverSubscribed)
{
    ToClientReady();
    Client->SelectApp(QStringLiteral("#"));
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
    // The one subscription was made on the way to the ready state; the refused name must not add a
    // second.
    EXPECT_EQ(World.Subscribed.size(), 1) << World.Subscribed.join(' ').toStdString();
    EXPECT_EQ(LinesContaining("ERROR: Invalid topic level: #").size(), 1);
}

TEST_F(ClientEnvelopeTest, SendEventExAndCommand)
{
    ToAppReady();
    World.Published.clear();
    // The topic is used exactly as given instead of being built from user and application, and the
    // event is published at once.
    Client->SendEventEx(QStringLiteral("x/2server/y"), QStringLiteral("Probe"), {{"n", qint64(1)}});
    ASSERT_EQ(World.Published.size(), 1);
    EXPECT_EQ(World.Published[0].Topic, "x/2server/y");
    EXPECT_EQ(World.Published[0].Object().value("parameters").toObject(), (QJsonObject {{"n", 1}}));

    // Commands wait in the queue for the tick, unlike the event above.
    Client->SendCommand(QStringLiteral("ignored"), QStringLiteral("reload"));
    Tick();
    ASSERT_EQ(World.Published.size(), 2);
    // A command has no envelope: client ID, tags and version are absent, and the first argument
    // doesn't appear in the payload.
    EXPECT_EQ(QString::fromUtf8(World.Published[1].Payload), R"({"command":"reload"})");
}

} // namespace
