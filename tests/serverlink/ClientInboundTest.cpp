// The inbound side of the message client: decoding, queueing, version checks, typing, the
// dispatch to the hooks and the user's applications.
#include "ClientFixture.h"
#include "QOR.Patches.h"

#include <QTest>

namespace {

// The user and application parts must match what ToAppReady logs in with and selects: alice and
// crm.
const QString APP_TOPIC = QStringLiteral("alice/2client/crm/Desktop");

class ClientInboundTest : public ClientFixture
{
protected:
    // The login on the way here already left an entry in Hooks, so it is cleared. Lines, Reports
    // and Log keep what the setup wrote; a test that counts entries there has to clear them itself
    // or filter for text the setup does not produce.
    void SetUp() override
    {
        ToAppReady();
        Client->Hooks.clear();
    }
    void Receive(const QString &AText) { World.Deliver(APP_TOPIC, AText.toUtf8()); }
    QStringList ErrorLines() const { return Log.Lines().filter("ERROR:"); }
};

TEST(ClientMessageType, Table)
{
    struct Case
    {
        const char *Json;
        TQorMessageVersion Version;
        TQorMessageType Expected;
    };
    // The rows fix three rules. Message names are matched without regard to case. A UI message
    // that also has a top-level member named like one of its forms is of the QOR1 kind, again
    // ignoring case: form "f" with member "F" counts. Under version QOR1 the type comes from the
    // members present, so a "message" of "status" gives Unknown there.
    const Case cases[] = {
        {R"({"message":"status"})", TQorMessageVersion::QOR3, TQorMessageType::Status},
        {R"({"message":"command"})", TQorMessageVersion::QOR2, TQorMessageType::Command},
        {R"({"message":"login-response"})", TQorMessageVersion::QOR3,
            TQorMessageType::LoginResponse},
        {R"({"message":"login-update"})", TQorMessageVersion::QOR3, TQorMessageType::LoginUpdate},
        {R"({"message":"UI-LAYOUT"})", TQorMessageVersion::QOR3, TQorMessageType::UiLayout},
        {R"({"message":"ui-update","forms":[{"name":"main"}]})", TQorMessageVersion::QOR3,
            TQorMessageType::UiUpdate},
        {R"({"message":"ui-update","forms":[{"name":"main"}],"main":{}})", TQorMessageVersion::QOR3,
            TQorMessageType::QOR1_UiUpdate},
        {R"({"message":"ui-layout","forms":[{"name":"f"}],"F":1})", TQorMessageVersion::QOR3,
            TQorMessageType::QOR1_UiLayout},
        {R"({"message":"data-init"})", TQorMessageVersion::QOR3, TQorMessageType::DataInit},
        {R"({"message":"data-set"})", TQorMessageVersion::QOR3, TQorMessageType::DataSet},
        {R"({"message":"data-update"})", TQorMessageVersion::QOR3, TQorMessageType::DataUpdate},
        {R"({"message":"gossip"})", TQorMessageVersion::QOR3, TQorMessageType::Unknown},
        {R"({"text":"no name"})", TQorMessageVersion::QOR3, TQorMessageType::Unknown},
        {R"({"command":"x","object":"y"})", TQorMessageVersion::QOR1, TQorMessageType::QOR1_Object},
        {R"({"ErrorDisp":"x"})", TQorMessageVersion::QOR1, TQorMessageType::QOR1_Message},
        {R"({"LoginResult":"OK"})", TQorMessageVersion::QOR1, TQorMessageType::QOR1_Login},
        {R"({"message":"status"})", TQorMessageVersion::QOR1, TQorMessageType::Unknown},
    };
    TFakeMqttWorld world;
    TQorClientConfig config;
    config.MachineID = TEST_MACHINE_ID;
    config.MqttFactory = world.Factory();
    // The client is not started: classifying a message needs neither a connection nor a state.
    TTestClient client(QStringLiteral("dev"), config);
    for (const Case &c : cases) {
        TJSONObject message;
        message.Parse(QString::fromUtf8(c.Json));
        EXPECT_EQ(client.MessageType(message, c.Version), c.Expected) << c.Json;
    }
}

TEST_F(ClientInboundTest, MessagesKeepTheirOrderWhereverTheyAreParsed)
{
    for (const bool onReader : {true, false}) {
        // Runs the same input through both parsing places; the expected result is shared, so a
        // difference between the two paths fails one of the rounds.
        World.PrepareOnReader = onReader;
        Receive(R"({"ver":3,"message":"status","text":"first"})");
        Receive(
            R"([{"ver":3,"message":"status","text":"second"},{"ver":2,"message":"command","command":"third"}])");
        Tick();
        // The two spaces after "status" come from the empty type, since these messages carry none,
        // and the closing 0 is the visible flag left at false.
        EXPECT_EQ(
            Client->Hooks, (QStringList {"status  first 0", "status  second 0", "command third"}))
            << (onReader ? "parsed on the reader" : "parsed on the UI thread");
        Client->Hooks.clear();
    }
    World.PrepareOnReader = true;
}

TEST_F(ClientInboundTest, ArrayIsSplitAndHandledInOrder)
{
    Receive(
        R"([{"ver":3,"message":"status","text":"one"},{"ver":2,"message":"command","command":"two"}])");
    // The count is of messages and not of publications: one array of two elements gives 2.
    EXPECT_EQ(Client->InBufferCount(), 2);
    EXPECT_EQ(LinesContaining("enqueued"), QStringList {"enqueued 2 message(s)"});
    Receive(R"({"ver":3,"message":"status","text":"three","visible":true})");
    // The log wording differs for a single message, and the earlier "enqueued" line is still in
    // the list, hence last().
    EXPECT_EQ(LinesContaining("enqueued").last(), "enqueued 1 message");
    EXPECT_TRUE(Client->Hooks.isEmpty()) << "handled by the tick, not on arrival";

    // One tick empties the queue, across both publications and in order of arrival.
    Tick();
    EXPECT_EQ(Client->Hooks, (QStringList {"status  one 0", "command two", "status  three 1"}));
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, DataSourcePrefixesArePatchedWhileTheSwitchIsOnWhereverTheyAreParsed)
{
    for (const bool onReader : {true, false}) {
        World.PrepareOnReader = onReader;
        Receive(QString::fromUtf8(R"({"ver":3,"message":"status","__crm_text":"patchéd"})"));
        // The switch is off just for the delivery of the second message and on again before the
        // tick. That its prefix survives shows that the choice is made when a message is received,
        // not when it is handled.
        USE_DATASOURCE_PATCH = false;
        Receive(R"({"ver":3,"message":"status","__crm_text":"kept","text":"plain"})");
        // The switch is not part of the fixture, so a value left here would carry over into later
        // tests.
        USE_DATASOURCE_PATCH = true;
        Tick();
        // With the patch "__crm_text" becomes "text" and its value reaches the hook. Without it
        // the prefixed member is passed over and the separate "text" member, "plain", is shown.
        EXPECT_EQ(Client->Hooks,
            (QStringList {QString::fromUtf8("status  patch\u00e9d 0"), "status  plain 0"}))
            << (onReader ? "parsed on the reader" : "parsed on the UI thread");
        Client->Hooks.clear();
    }
    World.PrepareOnReader = true;
}

TEST_F(ClientInboundTest, RetainedPublicationIsDroppedUnparsed)
{
    // The last argument marks the publication as retained. It is refused on arrival, so no tick is
    // needed before the checks.
    World.Deliver(APP_TOPIC, R"({"ver":3,"message":"status","text":"old"})", true);
    EXPECT_EQ(Client->InBufferCount(), 0);
    EXPECT_EQ(LinesContaining("(DROPPED)").size(), 1);
    EXPECT_TRUE(LinesContaining("(DROPPED)")[0].startsWith("MQTT: PUBLISH RECV (DROPPED) ON "));
    World.Deliver(APP_TOPIC, R"({"ver":3,"message":"status","text":"new"})");
    EXPECT_EQ(Client->InBufferCount(), 1) << "the flag is per packet";
}

TEST_F(ClientInboundTest, NotJsonIsLoggedAndDroppedWhereverItIsParsed)
{
    for (const bool onReader : {true, false}) {
        World.PrepareOnReader = onReader;
        // 42 and "text" are valid JSON values, yet they are refused like broken text: a message
        // has to be an object or an array of them.
        for (const char *text : {"hello", "42", "{broken", "\"text\""}) {
            Lines.clear();
            Receive(QString::fromLatin1(text));
            EXPECT_EQ(LinesContaining("WRONG JSON"),
                QStringList {QStringLiteral("MQTT: WRONG JSON: ") + text})
                << text << (onReader ? " on the reader" : " on the UI thread");
        }
    }
    World.PrepareOnReader = true;
    EXPECT_EQ(Client->InBufferCount(), 0);
    Lines.clear();
    // This text cannot be parsed, so the password has to be masked in the text itself and not in a
    // parsed tree.
    Receive(R"({"password":"p","x":)");
    EXPECT_EQ(
        LinesContaining("WRONG JSON"), QStringList {R"(MQTT: WRONG JSON: {"password":"***","x":)"});
}

// A large data-init as a server sends it: rows of ten columns, a password among them.
QString LargeDataInit(int ARows)
{
    // The data part is an object keyed by row number, and the password is placed after the last
    // row.
    QString text = QStringLiteral(R"({"ver":3,"message":"data-init","datasource":"orders",)"
                                  R"("fields":[{"name":"a"}],"data":{)");
    // Rows count from 1 and the comma goes before each row but the first. Two rows give
    // "1":["x1",...],"2":["x2",...]; with zero rows the data object stays empty.
    for (int row = 1; row <= ARows; ++row) {
        text += QStringLiteral(R"(%1"%2":["x%2","y","z","w","v","u","t","s","r","q"])")
                    .arg(row == 1 ? "" : ",")
                    .arg(row);
    }
    return text + QStringLiteral(R"(},"password":"top secret"})");
}

TEST_F(ClientInboundTest, LargePayloadsAreLoggedCutToTheirFirstPartWithTheirSize)
{
    const QString text = LargeDataInit(2000);
    const qsizetype bytes = text.toUtf8().size();
    // Drops the setup's own receive lines, so that exactly one is expected below.
    Lines.clear();
    Receive(text);
    Tick();
    EXPECT_EQ(Client->Hooks, QStringList {"data-init orders 1 2000"});
    // The size named in the line is that of the full payload in UTF-8 bytes, not that of the part
    // shown.
    const QString suffix = QStringLiteral("... (%1 bytes)").arg(bytes);
    const QStringList received = LinesContaining("PUBLISH RECV");
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].endsWith(suffix)) << received[0].right(80).toStdString();
    // The extra 100 leaves room for the line's prefix, the topic and the size suffix around the
    // cut payload.
    EXPECT_LT(received[0].size(), LOG_PAYLOAD_LIMIT + 100);
    EXPECT_FALSE(received[0].contains("top secret"));
}

TEST_F(ClientInboundTest, LargeTextThatIsNoJsonIsLoggedByItsHeadAndSizeWhereverItIsParsed)
{
    // Parsed on the reader, only the head of the text reaches the UI thread: the line must
    // still be the one the whole text gives.
    const QString text = QStringLiteral(R"({"password":"top secret","rows":[)")
        + QString(3000, QLatin1Char('1')) + QStringLiteral("\u00e9 broken");
    // The order matters: the text is cut first, then masked. The limit counts UTF-16 units while
    // the size counts bytes; the one accented letter takes two bytes, so the size is one more than
    // the text's length.
    const QString expected = QStringLiteral("MQTT: WRONG JSON: ")
        + MaskPasswords(text.left(LOG_PAYLOAD_LIMIT))
        + QStringLiteral("... (%1 bytes)").arg(text.toUtf8().size());
    for (const bool onReader : {true, false}) {
        World.PrepareOnReader = onReader;
        Lines.clear();
        Receive(text);
        EXPECT_EQ(LinesContaining("WRONG JSON"), QStringList {expected})
            << (onReader ? "parsed on the reader" : "parsed on the UI thread");
        const QStringList received = LinesContaining("PUBLISH RECV");
        ASSERT_EQ(received.size(), 1);
        // The prefix has no brace, so mid() leaves just the payload part. The receive line and the
        // error line must show the same head and size.
        EXPECT_TRUE(received[0].endsWith(expected.mid(expected.indexOf("{"))));
    }
    World.PrepareOnReader = true;
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, HeadOfAMultiByteTextIsLoggedAsTheWholeTextGivesIt)
{
    // Only the start of the payload is decoded for its log lines; the line must be the one the
    // decoded whole payload gives, whatever the units around the cut take.
    const auto repeated = [](const char *AUnit, int ACount) {
        // Appends the raw bytes of the unit, which need not be valid UTF-8.
        QByteArray bytes;
        for (int i = 0; i < ACount; ++i)
            bytes += AUnit;
        return bytes;
    };
    // Payloads are byte arrays because a QString could not hold the invalid sequences. In the
    // third case the literal is split before the "a": a hex escape takes in the hex digits that
    // follow it, so joining the parts would change the bytes.
    const struct
    {
        const char *Name;
        QByteArray Payload;
    } cases[] = {
        {"three-byte units",
            "{\"password\":\"top secret\",\"rows\":[" + repeated("\xE2\x82\xAC", 3000)},
        {"four-byte units cut in their pair",
            "{\"rows\":[x" + repeated("\xF0\x9F\x98\x80", 2000) + "]"},
        {"truncated and invalid sequences",
            "["
                + repeated("\xE2\x82"
                           "a\xFF\xC3",
                    1500)},
        {"byte-order mark before three-byte units",
            "\xEF\xBB\xBF[" + repeated("\xE4\xB8\xAD", 3000)},
    };
    for (const bool onReader : {true, false}) {
        World.PrepareOnReader = onReader;
        for (const auto &item : cases) {
            // The checks below are shared by eight runs, four payloads in two parsing places; the
            // trace names the run that failed.
            SCOPED_TRACE(
                std::string(item.Name) + (onReader ? " on the reader" : " on the UI thread"));
            // The expectation takes the long way, decoding the whole payload before cutting it.
            // The size passed is that of the raw payload, so a byte-order mark is counted in it.
            const QString expected
                = LoggedPayload(QString::fromUtf8(item.Payload), item.Payload.size());
            Lines.clear();
            World.Deliver(APP_TOPIC, item.Payload);
            const QStringList received = LinesContaining("PUBLISH RECV");
            ASSERT_EQ(received.size(), 1);
            EXPECT_TRUE(received[0].endsWith(expected)) << received[0].right(80).toStdString();
            const QStringList wrong = LinesContaining("WRONG JSON");
            ASSERT_EQ(wrong.size(), 1);
            EXPECT_TRUE(wrong[0].endsWith(expected));
        }
    }
    World.PrepareOnReader = true;
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, MultiByteTextsArriveAsTheirDecodedTextWhereverTheyAreParsed)
{
    // Holds characters of two, three and four bytes and a lone 0xFF, which is not valid UTF-8 and
    // decodes to the replacement character.
    const QByteArray text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF";
    for (const bool onReader : {true, false}) {
        World.PrepareOnReader = onReader;
        Lines.clear();
        // A byte-order mark followed by a space must not hide the opening brace.
        World.Deliver(
            APP_TOPIC, "\xEF\xBB\xBF {\"ver\":3,\"message\":\"status\",\"text\":\"" + text + "\"}");
        // ASCII white space and line ends before an array are passed over as well.
        World.Deliver(
            APP_TOPIC, " \r\n[{\"ver\":3,\"message\":\"status\",\"text\":\"" + text + "\"}]");
        // A space beyond ASCII may open a text, but the reader does not pass over it.
        World.Deliver(APP_TOPIC, "\xC2\xA0{\"ver\":3,\"message\":\"status\",\"text\":\"x\"}");
        Tick();
        const QString hook = "status  " + QString::fromUtf8(text) + " 0";
        // Two of the three deliveries reach the hook. The one that opens with a no-break space
        // ends as the single "WRONG JSON" line checked next.
        EXPECT_EQ(Client->Hooks, (QStringList {hook, hook}))
            << (onReader ? "parsed on the reader" : "parsed on the UI thread");
        EXPECT_EQ(LinesContaining("WRONG JSON").size(), 1);
        Client->Hooks.clear();
    }
    World.PrepareOnReader = true;
}

TEST_F(ClientInboundTest, DataMessageTraceIsCutAndMasked)
{
    // The password stands near the start, within the part that is logged, so its mask can be
    // checked. The 3000 letters after it push the text over the limit.
    const QString text
        = QStringLiteral(R"({"ver":3,"message":"data-init","password":"top secret",)")
        + QStringLiteral(R"("datasource":"d","data":{},"zz":"%1"})").arg(QString(3000, 'a'));
    Receive(text);
    Tick();
    // The trace is read from Log, not from Lines: it goes through the logger and not through the
    // OnLog event.
    const QStringList traced = Log.Lines().filter("DATA INIT: ");
    ASSERT_EQ(traced.size(), 1);
    EXPECT_TRUE(traced[0].contains(R"("password":"***")")) << traced[0].left(200).toStdString();
    EXPECT_FALSE(traced[0].contains("top secret"));
    EXPECT_TRUE(traced[0].contains(QRegularExpression(R"(\.\.\. \(\d+ bytes\)$)")));
}

TEST_F(ClientInboundTest, NoLineIsBuiltWhenTheHostDropsIt)
{
    int asked = 0;
    // The host answers false, so the OnLog event must stay silent. The counter shows that the
    // client really asked, which an empty Lines alone would not prove.
    Client->SetLogWanted([&asked] {
        ++asked;
        return false;
    });
    Lines.clear();
    Receive(LargeDataInit(10));
    Tick();
    EXPECT_TRUE(Lines.isEmpty()) << Lines.join('\n').toStdString();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(Client->Hooks, QStringList {"data-init orders 1 10"}) << "handled all the same";
}

TEST_F(ClientInboundTest, BadMessageIsLoggedAndTheNextOneIsHandledInTheSameTick)
{
    // Of the four messages three fail the version check: one without "ver", one with 9, and a
    // data-set with 2, a type that needs 3. The last is good and must still be handled.
    Receive(
        R"([{"message":"status","text":"archaic"},{"ver":9,"message":"status","text":"x"},)"
        R"({"ver":2,"message":"data-set","datasource":"d"},{"ver":3,"message":"status","text":"ok"}])");
    Tick();
    EXPECT_EQ(Client->Hooks, QStringList {"status  ok 0"});
    const QStringList errors = ErrorLines();
    // One error for each refused message; the state stays as it was, since a bad message does not
    // end the session.
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    for (const QString &line : errors)
        EXPECT_TRUE(
            line.endsWith("ERROR: Error EQorAbort processing message: Invalid message version"))
            << line.toStdString();
    EXPECT_EQ(State(), STATE_APP_READY);
}

TEST_F(ClientInboundTest, HookExceptionEndsOnlyItsMessage)
{
    Client->OnUiMessage = [] { throw EQorError(QStringLiteral("refused value")); };
    Receive(
        R"([{"ver":3,"message":"ui-update","objects":[{}]},{"ver":3,"message":"status","text":"after"}])");
    Tick();
    // The UI hook records its entry before it throws, so both messages show up in Hooks.
    EXPECT_EQ(Client->Hooks.size(), 2);
    EXPECT_EQ(Client->Hooks.last(), "status  after 0");
    ASSERT_EQ(ErrorLines().size(), 1);
    EXPECT_TRUE(ErrorLines()[0].endsWith("Error EQorError processing message: refused value"));
    EXPECT_EQ(Client->Tags(), nullptr) << "the tags go with their message";
}

TEST_F(ClientInboundTest, DataMessagesByVersion)
{
    // Version 2 is enough for a data-init but not for a data-update, so the last message gives the
    // one error expected below.
    Receive(
        R"([{"ver":2,"message":"data-init","datasource":"cities","fields":[{"name":"city"}],"data":{"10":["Oslo"]}},)"
        R"({"ver":3,"message":"data-set","datasource":"customers","fields":["id"],"data":[{},{}],"cdtTo":"2026-12-21 10:00:00"},)"
        R"({"ver":3,"message":"data-update","datasource":"customers","updated":{},"deleted":[]},)"
        R"({"ver":2,"message":"data-update","datasource":"old"}])");
    Tick();
    // The number is the count of entries in the data part, whether it is an object keyed by row
    // (cities, 1) or an array (customers, 2).
    EXPECT_EQ(Client->Hooks,
        (QStringList {"data-init cities 1 1", "data-set customers 2", "data-update customers"}));
    EXPECT_EQ(ErrorLines().size(), 1);
}

// A message its handler holds (a dataset filled in slices) keeps the head of the queue: the
// messages after it wait until it is done, whichever turn resumes it.
TEST_F(ClientInboundTest, HeldMessageKeepsTheMessagesAfterItWaitingInTheTicks)
{
    Client->HoldDataInit = 3;
    Receive(R"([{"ver":3,"message":"status","text":"before"},)"
            R"({"ver":3,"message":"data-init","datasource":"big","fields":[],"data":{}},)"
            R"({"ver":3,"message":"data-set","datasource":"big","fields":[],"data":[]},)"
            R"({"ver":3,"message":"status","text":"after"}])");
    Tick();
    EXPECT_EQ(Client->Hooks, (QStringList {"status  before 0", "data-init big 0 0"}));
    EXPECT_TRUE(Client->MessageHeld());
    // The held message stays in the queue until it is done, so it is counted along with the
    // data-set and the status behind it.
    EXPECT_EQ(Client->InBufferCount(), 3);
    Receive(R"({"ver":3,"message":"status","text":"later"})");
    Tick();
    // A tick gives a held message one resume. mid(2) skips the two entries checked above.
    EXPECT_EQ(Client->Hooks.mid(2), QStringList {"resume 1"});
    // The first of these ticks gives resume 2. The second gives resume 3, which finishes the
    // message, and then goes on in the same turn to the three that waited.
    Tick(2);
    EXPECT_EQ(Client->Hooks.mid(2),
        (QStringList {"resume 1", "resume 2", "resume 3", "data-init done", "data-set big 0",
            "status  after 0", "status  later 0"}));
    EXPECT_FALSE(Client->MessageHeld());
    EXPECT_EQ(Client->InBufferCount(), 0);
    EXPECT_TRUE(ErrorLines().isEmpty());
}

TEST_F(ClientInboundTest, HeldMessageIsResumedByTheEventLoopBetweenTicks)
{
    Client->HoldDataInit = 4;
    Receive(R"([{"ver":3,"message":"data-init","datasource":"big","fields":[],"data":{}},)"
            R"({"ver":3,"message":"status","text":"after"}])");
    Tick();
    // Runs the event loop without a tick, for at most 30 seconds, so the four resumes must come
    // from the loop itself.
    QTRY_VERIFY_WITH_TIMEOUT(Client->Hooks.contains("data-init done"), 30000);
    EXPECT_EQ(Client->Hooks,
        (QStringList {"data-init big 0 0", "resume 1", "resume 2", "resume 3", "resume 4",
            "data-init done"}));
    // The loop finishes the held message but does not start the next one, which stays queued until
    // a tick takes it.
    EXPECT_EQ(Client->InBufferCount(), 1) << "the next message is the tick's";
    Tick();
    EXPECT_EQ(Client->Hooks.last(), "status  after 0");
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, FailingResumeEndsOnlyTheHeldMessage)
{
    Client->HoldDataInit = 5;
    Client->ThrowOnResume = 2;
    Receive(R"([{"ver":3,"message":"data-init","datasource":"big","fields":[],"data":{}},)"
            R"({"ver":3,"message":"status","text":"after"}])");
    // The first tick starts the message, the second gives resume 1, and the third gives resume 2,
    // which throws. That same tick drops the message and handles the status after it.
    Tick(3);
    EXPECT_EQ(Client->Hooks,
        (QStringList {"data-init big 0 0", "resume 1", "resume 2", "status  after 0"}));
    ASSERT_EQ(ErrorLines().size(), 1);
    EXPECT_TRUE(ErrorLines()[0].endsWith("Error EQorError processing message: fill failed"));
    // The hold must end with the failed message, or the queue would stay blocked behind it.
    EXPECT_FALSE(Client->MessageHeld());
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, UiMessagesByOriginAndContents)
{
    const QString own = Client->ClientID();
    // Five messages, three hooks. The first carries the client's own origin and is dropped with a
    // log line. The second has that origin in lower case and passes, so the comparison respects
    // case. The third has neither forms nor objects and is passed over without an error. The
    // fourth is a full layout, and the last is of the QOR1 kind because of its "main" member.
    Receive(
        QStringLiteral(R"([{"ver":3,"message":"ui-update","origin":"%1","objects":[{}]},)"
                       R"({"ver":3,"message":"ui-update","origin":"%2","objects":[{}]},)"
                       R"({"ver":3,"message":"ui-layout"},)"
                       R"({"ver":3,"message":"ui-layout","forms":[{"name":"main"}],"objects":[],)"
                       R"("tags":{"clientId":"c1","Zone":"north"}},)"
                       R"({"ver":3,"message":"ui-update","forms":[{"name":"main"}],"main":{}}])")
            .arg(own, own.toLower()));
    Tick();
    EXPECT_EQ(LinesContaining("originates from ourselves").size(), 1);
    ASSERT_EQ(Client->Hooks.size(), 3) << Client->Hooks.join('\n').toStdString();
    // The session is the sender's origin; forms is -1 as the message has none.
    EXPECT_EQ(
        Client->Hooks[0], QStringLiteral("ui %1 reset=0 forms=-1 objects=1").arg(own.toLower()));
    // A layout asks for a reset where an update does not. The session is empty because no origin
    // was sent.
    EXPECT_EQ(Client->Hooks[1], "ui  reset=1 forms=1 objects=0");
    EXPECT_EQ(Client->TagsSeen, "clientId=c1,Zone=north");
    EXPECT_TRUE(Client->Hooks[2].startsWith("custom {"));
    EXPECT_EQ(Client->Tags(), nullptr);
    EXPECT_TRUE(ErrorLines().isEmpty());
}

TEST_F(ClientInboundTest, MessagesOutsideTheRunningApplicationAreIgnored)
{
    // Sets the state directly and leaves the connection alone, so the message still arrives and is
    // refused on arrival instead of being queued.
    Client->SetClientState(STATE_CLIENT_READY);
    Receive(R"({"ver":3,"message":"status","text":"x"})");
    EXPECT_EQ(LinesContaining("INCORRECT state"), QStringList {"INCORRECT state, message ignored"});
    EXPECT_EQ(Client->InBufferCount(), 0);
}

TEST_F(ClientInboundTest, LoginResponseInTheRunningApplicationReconnects)
{
    // On the application's topic the login answer is queued like other messages and acts in the
    // tick, unlike the answer on the login topic.
    Receive(QString::fromUtf8(LoginOk(R"([{"name":"notes","screens":["PhonePt"]}])")));
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_VERIFIED);
    // The new list replaces the old one: crm is gone.
    EXPECT_EQ(Client->UserApps().keys(), QStringList {"notes"});
    // The next tick leaves the verified state by opening a fresh connection for the same user.
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_CONNECTING);
    EXPECT_EQ(World.Connects.last(), "alice@broker.test keepalive");
}

TEST_F(ClientInboundTest, LoginUpdateReplacesTheAppsAndReportsWithoutStoring)
{
    Reports.clear();
    // Screen names are matched without regard to case, and an application without screens is kept
    // with an empty set, so the hook reports 2.
    Receive(
        R"({"ver":3,"message":"login-update","AppScreens":[{"name":"a","screens":["desktop","DESKTOP4K"]},{"name":"b"}]})");
    Tick();
    EXPECT_EQ(Client->UserApps().value("a"), (TQorScreenTypes {Screen_Desktop, Screen_Desktop4K}));
    EXPECT_TRUE(Client->UserApps().value("b").IsEmpty());
    EXPECT_EQ(Client->Hooks, QStringList {"login-update 2"});
    // STATE_CLIENT_UPDATED is passed to the listener but does not become the client's state, which
    // stays at STATE_APP_READY.
    EXPECT_EQ(Reports, (QList<TStateReport> {{STATE_CLIENT_UPDATED, "Applist received"}}));
    EXPECT_EQ(State(), STATE_APP_READY);
}

TEST_F(ClientInboundTest, ReplyCallbacksClaimTheirMessageAndExpire)
{
    QStringList calls;
    // Times are in days: r1 has a full day left, while r2, at 1/86400 of a day back, ran out one
    // second ago. A null message tells a callback that it expired.
    Client->AddCallback(
        QStringLiteral("r1"),
        [&](TJSONObject *AMsg, bool) { calls << (AMsg ? AMsg->GetJsonString() : "expired r1"); },
        ClockTime + 1);
    Client->AddCallback(
        QStringLiteral("r2"),
        [&](TJSONObject *AMsg, bool) { calls << (AMsg ? "reply r2" : "expired r2"); },
        ClockTime - 1.0 / 86400);
    Receive(R"({"ver":3,"message":"status","text":"x","tags":{"messageId":"r1"}})");
    Tick();
    EXPECT_TRUE(Client->Hooks.isEmpty()) << "a claimed message goes no further";
    // r2 is already overdue but the tick leaves it alone; expiry is the work of CallbackTimerProc.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].contains("\"messageId\":\"r1\""));

    Client->CallbackTimerProc();
    EXPECT_EQ(calls.last(), "expired r2");
    Client->CallbackTimerProc();
    EXPECT_EQ(calls.size(), 2) << "an expired entry is gone";
}

class ClientLoginResponseTest : public ClientFixture
{
protected:
    // Stops with the login sent and its answer open, so a test can give its own answer. Reports is
    // cleared of the states passed on the way.
    void SetUp() override
    {
        ToSystemReady();
        Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
        Tick();
        ASSERT_EQ(State(), STATE_CLIENT_VERIFYING);
        Reports.clear();
    }
    void Answer(const QString &AText) { World.Deliver(LoginTopic(), AText.toUtf8()); }
};

TEST_F(ClientLoginResponseTest, OkInLowerCaseIsAccepted)
{
    // The application crm is listed twice. The first entry, with TabletLs, stays; the second is
    // dropped with a warning and its screens are not merged in.
    Answer(
        R"({"ver":3,"message":"login-response","result":"ok","broker":"elsewhere","AppScreens":[{"name":"crm","screens":["TabletLs"]},{"name":"crm","screens":["Desktop"]}]})");
    EXPECT_EQ(State(), STATE_CLIENT_VERIFIED);
    EXPECT_EQ(Client->UserApps().value("crm"), TQorScreenTypes {Screen_TabletLs});
    EXPECT_EQ(Log.Lines().filter("WARNING: Cannot add duplicated app crm. Ignored.").size(), 1);
    EXPECT_EQ(
        LinesContaining("Broker = "), QStringList {"Client.ProcessLogin: Broker = elsewhere"});
    EXPECT_EQ(Client->Hooks, QStringList {"login 1 1"});
    EXPECT_EQ(Reports, (QList<TStateReport> {{STATE_CLIENT_VERIFIED, "Applist received"}}));
}

TEST_F(ClientLoginResponseTest, FailureIsReportedWithDetailsAndClearsCredentials)
{
    Answer(
        R"({"ver":3,"message":"login-response","result":"FAILURE","details":"Wrong username or password"})");
    EXPECT_EQ(State(), STATE_CLIENT_LOGIN_ERROR);
    EXPECT_EQ(Reports,
        (QList<TStateReport> {
            {STATE_CLIENT_LOGIN_ERROR, "Login failed: Wrong username or password"}}));
    // The hook gets a null list on failure, shown as -1.
    EXPECT_EQ(Client->Hooks, QStringList {"login 0 -1"});
    EXPECT_TRUE(Client->UserName().isEmpty());
    // The login error lasts until the next tick, which moves the client on to STATE_ABORT.
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
}

TEST_F(ClientLoginResponseTest, UnknownResultOrOtherMessagesChangeNothing)
{
    // Three answers that must leave the wait as it is: an unknown result, a message of another
    // type, and a login answer without "ver", which counts as version 1 and is refused with a
    // warning.
    Answer(R"({"ver":3,"message":"login-response","result":"MAYBE"})");
    Answer(R"({"ver":3,"message":"status","text":"x"})");
    Answer(R"({"message":"login-response","result":"OK"})");
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_EQ(LinesContaining("INCORRECT state"), QStringList {"INCORRECT state, message ignored"});
    EXPECT_EQ(Log.Lines().filter("WARNING: Unsupported QMX message version: 1").size(), 1);
}

TEST_F(ClientLoginResponseTest, UnknownScreenTypeRefusesTheWholeList)
{
    // "Desktop 4K" with a space is no known screen name. The valid application before it must not
    // be kept either.
    Answer(QString::fromUtf8(
        LoginOk(R"([{"name":"a","screens":["Desktop"]},{"name":"b","screens":["Desktop 4K"]}])")));
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    EXPECT_TRUE(Client->UserApps().isEmpty()) << "nothing half filled";
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_EQ(Log.Lines().filter("Invalid screen type: Desktop 4K").size(), 1);
    // The clock stands still in this test, so the wait is counted in ticks: 49 more leave the
    // state as it is and the 50th ends it.
    Tick(49);
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    Tick();
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING) << "the wait expired";
}

} // namespace

namespace {

TEST(ClientDisposer, FreesWhatItIsHandedOnItsOwnThreadAndWhatIsLeftWhenItGoes)
{
    auto disposer = std::make_unique<TQorDisposer>();
    EXPECT_EQ(disposer->Freed(), 0) << "no thread before the first tree";
    for (int i = 0; i < 3; ++i) {
        auto tree = std::make_unique<TJSONObject>();
        tree->Parse(QStringLiteral(R"({"rows":[[1,"a"],[2,"b"]]})"));
        disposer->Dispose(std::move(tree));
    }
    // A null tree must be accepted but not counted, as Freed() has to reach exactly 3 below.
    disposer->Dispose(nullptr);
    // The trees are freed on another thread, so the count is polled, for at most 30 seconds,
    // instead of being checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return disposer->Freed() == 3; }, 30000));
    // There is no wait after these 50, so the disposer may be destroyed while some of them are
    // still queued.
    for (int i = 0; i < 50; ++i)
        disposer->Dispose(std::make_unique<TJSONObject>(true));
    disposer.reset(); // frees the rest and joins; the sanitizers would see a leak
}

TEST_F(ClientInboundTest, LargeMessagesAreHandledAndFreedOffTheUiThread)
{
    // With 20000 rows the message is far larger than in the other tests, yet it must be handled in
    // the same tick as the status behind it, and in order.
    Receive(LargeDataInit(20000));
    Receive(R"({"ver":3,"message":"status","text":"after"})");
    Tick();
    EXPECT_EQ(Client->Hooks, (QStringList {"data-init orders 1 20000", "status  after 0"}));
    EXPECT_EQ(Client->InBufferCount(), 0);
}

} // namespace
