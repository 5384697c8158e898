// The sample server's protocol logic without a broker: what it answers to what the station
// sends, and what it records.
#include "EventRecorder.h"
#include "Responder.h"
#include "SampleServerProcess.h"
#include "Scenario.h"
#include "ServerOptions.h"
#include "Wire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

// Text that is not a JSON object gives an empty object, so a bad answer shows up as missing fields
// in the checks that follow.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The device goes into requestId while the envelope's deviceId is fixed, so the reply topic
// reveals which of the two the responder used. The password field carries the hexadecimal digest
// as text.
QJsonObject loginEvent(const QString &user, const QByteArray &digest, const QString &device)
{
    return {{"event", "Login"}, {"ver", 3}, {"deviceId", "env-device"},
        {"parameters",
            QJsonObject {{"username", user}, {"password", QString::fromLatin1(digest)},
                {"requestId", device}}}};
}

// Hands topics and payloads straight to the responder and looks at the publications it returns,
// then reads back what the recorder wrote. Each test has its own folder and recorder, so record
// counts and sequence numbers start afresh.
class ResponderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QString error;
        ASSERT_TRUE(FRecorder.openFile(FDir.filePath("events.jsonl"), error))
            << error.toStdString();
    }

    // Taking any JSON value lets a test send one event or an array of them. Text that is
    // deliberately broken cannot pass through here and goes to handle() directly.
    QList<Publication> send(const QString &topic, const QJsonValue &payload)
    {
        return FResponder.handle(topic, compactJson(payload));
    }

    // The file is opened a second time while the recorder still holds it, so an event must have
    // reached the file by the time handle() returns. The empty piece after the last newline is
    // skipped.
    QList<QJsonObject> records() const
    {
        QFile file(FDir.filePath("events.jsonl"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QJsonObject> result;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(parse(line));
        }
        return result;
    }

    // The raw text allows a search across the whole file, which finds a leaked value in whatever
    // field it sits.
    QByteArray recordText() const
    {
        QFile file(FDir.filePath("events.jsonl"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir FDir;
    Scenario FScenario = Scenario::fromFile(TSampleServerProcess::scenario("login.json"));
    EventRecorder FRecorder;
    QStringList FDiagnostics;
    // The initialiser uses the scenario and the recorder. Members are built in the order of their
    // declaration, so those two must stay above this one.
    Responder FResponder {
        FScenario, FRecorder, [this](const QString &line) { FDiagnostics << line; }};
};

struct LoginCase
{
    const char *title;
    QString user;
    QByteArray digest;
    QString device;
    const char *result; // "" when no answer is expected
};

TEST_F(ResponderTest, AnswersLoginRequestsOnTheDeviceTopic)
{
    // The station sends the MD5 digest of the password in hexadecimal, whose case does not matter,
    // whereas the case of user names does. The device becomes the last level of the reply topic:
    // "dev/1" would add a level, and MQTT forbids wildcards in a topic that is published to. Such
    // requests therefore get no answer at all, not even a refusal.
    const QByteArray alice = md5Hex("wonder-land");
    const LoginCase cases[] = {
        {"right password", "alice", alice, "dev1", "OK"},
        {"digest in capitals", "alice", alice.toUpper(), "dev1", "OK"},
        {"digest stored in the scenario", "bob", md5Hex("letmein"), "dev1", "OK"},
        {"wrong password", "alice", md5Hex("wonder-lan"), "dev1", "FAILURE"},
        {"plain password instead of digest", "alice", "wonder-land", "dev1", "FAILURE"},
        {"empty digest", "alice", "", "dev1", "FAILURE"},
        {"unknown user", "mallory", alice, "dev1", "FAILURE"},
        {"user name differs in case", "Alice", alice, "dev1", "FAILURE"},
        {"device id with a level separator", "alice", alice, "dev/1", ""},
        {"device id with a wildcard", "alice", alice, "#", ""},
        {"device id with a single-level wildcard", "alice", alice, "a+b", ""},
    };
    for (const LoginCase &c : cases) {
        SCOPED_TRACE(c.title);
        const QList<Publication> out
            = send("sysuser/2server/login", loginEvent(c.user, c.digest, c.device));
        // An empty expected result means silence, and there is then no first publication to look
        // at.
        if (*c.result == 0) {
            EXPECT_TRUE(out.isEmpty());
            continue;
        }
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].topic, "sysuser/2client/login/" + c.device);
        const QJsonObject answer = parse(out[0].payload);
        EXPECT_EQ(answer["message"].toString(), "login-response");
        EXPECT_EQ(answer["ver"].toInt(), 3);
        EXPECT_EQ(answer["result"].toString(), c.result);
    }
}

TEST_F(ResponderTest, LoginResponseListsTheUsersAppsWithTheirScreens)
{
    const QList<Publication> out
        = send("sysuser/2server/login", loginEvent("alice", md5Hex("wonder-land"), "dev1"));
    ASSERT_EQ(out.size(), 1);
    const QJsonArray apps = parse(out[0].payload)["AppScreens"].toArray();
    // Array comparison respects order, so applications and screens must both come in the expected
    // sequence; the order of keys within an object does not matter.
    const QJsonArray expected = QJsonDocument::fromJson(
        R"([{"name":"crm","screens":["Desktop","TabletLs"]},{"name":"notes","screens":["PhonePt"]}])")
                                    .array();
    EXPECT_EQ(apps, expected);
}

TEST_F(ResponderTest, RefusedLoginSaysWhy)
{
    const QList<Publication> out
        = send("sysuser/2server/login", loginEvent("alice", md5Hex("nope"), "dev1"));
    ASSERT_EQ(out.size(), 1);
    const QJsonObject answer = parse(out[0].payload);
    // The reason only has to be present, its wording is free. The list of applications is left out
    // altogether, so a refused login learns nothing about them.
    EXPECT_FALSE(answer["details"].toString().isEmpty());
    EXPECT_FALSE(answer.contains("AppScreens"));
}

TEST_F(ResponderTest, LoginWithoutRequestIdAnswersTheEnvelopesDevice)
{
    // An empty requestId counts as missing, and the reply goes to the deviceId of the envelope.
    const QList<Publication> out
        = send("sysuser/2server/login", loginEvent("alice", md5Hex("wonder-land"), ""));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].topic, "sysuser/2client/login/env-device");
}

TEST_F(ResponderTest, RecordsLoginRequestsWithoutTheDigest)
{
    const QByteArray digest = md5Hex("wonder-land");
    send("sysuser/2server/login", loginEvent("alice", digest, "dev1"));
    // This payload lacks its closing brace, so there is no parsed password field to mask. The
    // record must then carry the error without the text, or the digest would end up in the file.
    FResponder.handle("sysuser/2server/login", "{\"password\":\"" + digest + "\"");
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["topic"].toString(), "sysuser/2server/login");
    EXPECT_EQ(lines[0]["event"]["parameters"]["password"].toString(), "***");
    EXPECT_EQ(lines[0]["event"]["parameters"]["username"].toString(), "alice");
    EXPECT_EQ(lines[1]["error"].toString(), "invalid JSON");
    EXPECT_FALSE(recordText().contains(digest));
    // Diagnostic lines are a second way out for the digest and are held to the same rule.
    for (const QString &line : FDiagnostics)
        EXPECT_FALSE(line.contains(QString::fromLatin1(digest))) << line.toStdString();
}

TEST_F(ResponderTest, AnswersRequestUiWithTheLayoutOnTheStationsScreenTopic)
{
    const QJsonObject request {{"event", "RequestUi.sy"}, {"ver", 3},
        {"clientId", "host/TabletLs-ABC1234"}, {"screen", "TabletLs"}};
    const QList<Publication> out = send("alice/2server/crm", request);
    ASSERT_EQ(out.size(), 1);
    // The last level of the reply topic is the screen named in the request. The client id does not
    // affect the topic; it comes back inside the layout's tags, by which a station can recognise
    // its own request.
    EXPECT_EQ(out[0].topic, "alice/2client/crm/TabletLs");
    const QJsonObject layout = parse(out[0].payload);
    EXPECT_EQ(layout["message"].toString(), "ui-layout");
    EXPECT_EQ(layout["ver"].toInt(), 3);
    EXPECT_EQ(layout["forms"].toArray().size(), 1);
    EXPECT_EQ(layout["objects"].toArray().size(), 2);
    EXPECT_EQ(layout["tags"]["clientId"].toString(), "host/TabletLs-ABC1234");
    EXPECT_FALSE(layout.contains("origin"));
}

TEST_F(ResponderTest, ReplyTopicFallsBackToTheAppsFirstScreen)
{
    // A null value stands for leaving the key out. The other two would break the reply topic, one
    // by adding a level and one as a wildcard, so all three fall back to Desktop, the first screen
    // of the application.
    for (const QJsonValue &screen : {QJsonValue(), QJsonValue("a/b"), QJsonValue("#")}) {
        QJsonObject request {{"event", "RequestUi.sy"}, {"ver", 3}};
        if (!screen.isNull())
            request.insert("screen", screen);
        const QList<Publication> out = send("alice/2server/crm", request);
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].topic, "alice/2client/crm/Desktop");
    }
}

TEST_F(ResponderTest, AppWithoutLayoutGetsAnEmptyOne)
{
    // The request also leaves out version and screen and is still answered. An application without
    // a layout is no error: it gets one message with empty lists, unlike an unknown dataset, which
    // gets none.
    const QList<Publication> out
        = send("alice/2server/notes", QJsonObject {{"event", "RequestUi.sy"}});
    ASSERT_EQ(out.size(), 1);
    const QJsonObject layout = parse(out[0].payload);
    EXPECT_EQ(layout["forms"].toArray(), QJsonArray {});
    EXPECT_EQ(layout["objects"].toArray(), QJsonArray {});
}

TEST_F(ResponderTest, IgnoresEventsForAppsTheUserDoesNotOwn)
{
    const QJsonObject request {{"event", "RequestUi.sy"}, {"ver", 3}};
    // In turn: a known user without this application, an unknown user, an unknown application, and
    // the name that login topics use in place of a user. All four stay unanswered yet are
    // recorded, so recording does not depend on the right to an answer.
    EXPECT_TRUE(send("bob/2server/crm", request).isEmpty());
    EXPECT_TRUE(send("mallory/2server/crm", request).isEmpty());
    EXPECT_TRUE(send("alice/2server/unknown", request).isEmpty());
    EXPECT_TRUE(send("sysuser/2server/crm", request).isEmpty());
    EXPECT_EQ(records().size(), 4);
}

TEST_F(ResponderTest, AnswersDataRequestsWithTheDatasetsMessage)
{
    const QJsonObject request {{"event", "data-request"}, {"object", "customers"},
        {"dataset", "customers"}, {"datasource", "customers"}, {"cdtTo", ""}, {"ver", 3}};
    QList<Publication> out = send("alice/2server/crm", request);
    ASSERT_EQ(out.size(), 1);
    const QJsonObject set = parse(out[0].payload);
    EXPECT_EQ(set["message"].toString(), "data-set");
    EXPECT_EQ(set["ver"].toInt(), 3);
    EXPECT_EQ(set["datasource"].toString(), "customers");
    // The outer parentheses are needed: the preprocessor does not respect braces and would split
    // the list at its comma into extra macro arguments.
    EXPECT_EQ(set["fields"].toArray(), (QJsonArray {"id", "name"}));
    EXPECT_EQ(set["data"].toArray().at(1).toObject(),
        (QJsonObject {{"recno", 2}, {"values", QJsonArray {2, "Bob"}}}));
    // The request sends an empty cdtTo and the answer fills in a time. Its value changes with each
    // run, so only the length is compared: 10 for the date, a space and 8 for the time.
    EXPECT_EQ(set["cdtTo"].toString().size(), 19); // yyyy-mm-dd hh:nn:ss

    // Dataset names compare without regard to case; this one is sent as "data-init".
    out = send(
        "alice/2server/crm", QJsonObject {{"event", "data-request"}, {"datasource", "CITIES"}});
    ASSERT_EQ(out.size(), 1);
    const QJsonObject init = parse(out[0].payload);
    EXPECT_EQ(init["message"].toString(), "data-init");
    EXPECT_EQ(init["fields"].toArray(), (QJsonArray {QJsonObject {{"name", "city"}}}));
    // In this form the rows are an object keyed by record number, written as text, and the fields
    // are objects instead of bare names. Object comparison ignores the order in which the keys
    // were sent.
    EXPECT_EQ(init["data"].toObject(),
        (QJsonObject {{"10", QJsonArray {"Oslo"}}, {"9", QJsonArray {"Rome"}}}));
}

TEST_F(ResponderTest, DataRequestForAnUnknownDatasetIsAnsweredByNothing)
{
    EXPECT_TRUE(send(
        "alice/2server/crm", QJsonObject {{"event", "data-request"}, {"datasource", "nothing"}})
                    .isEmpty());
    // The station hears nothing, so the diagnostic line is the only trace of the failed request;
    // it has to name the dataset.
    EXPECT_TRUE(FDiagnostics.last().contains("nothing")) << FDiagnostics.last().toStdString();
}

TEST_F(ResponderTest, ReactsToMatchingEventsOnly)
{
    const QJsonObject click {{"event", "hello.onClick"}, {"object", "HELLO"}, {"ver", 3},
        {"screen", "Desktop"}, {"clientId", "host/Desktop-K3X9Q2Z"}};
    const QList<Publication> out = send("alice/2server/crm", click);
    // One event may set off several messages, which come back in a fixed order: the update first,
    // then the status. Both go to the screen that sent the click.
    ASSERT_EQ(out.size(), 2);
    const QJsonObject update = parse(out[0].payload);
    EXPECT_EQ(update["message"].toString(), "ui-update");
    EXPECT_EQ(update["ver"].toInt(), 3);
    // The answer names the station whose event it answers.
    EXPECT_EQ(update["tags"]["clientId"].toString(), "host/Desktop-K3X9Q2Z");
    EXPECT_EQ(parse(out[1].payload)["message"].toString(), "status");
    EXPECT_EQ(out[1].topic, "alice/2client/crm/Desktop");

    // An empty event name with only a standard event matches no reaction, although the object is
    // the same apart from case.
    const QJsonObject change {{"event", ""}, {"stdevent", "onchange"}, {"object", "hello"}};
    EXPECT_TRUE(send("alice/2server/crm", change).isEmpty());
}

TEST_F(ResponderTest, BatchOfEventsIsRecordedAndAnsweredInOrder)
{
    // One payload holds three elements. The first two are answered in their order; the number 42
    // is no event and gets no answer, but it is still recorded.
    const QJsonArray batch {QJsonObject {{"event", "RequestUi.sy"}},
        QJsonObject {{"event", "data-request"}, {"datasource", "customers"}}, 42};
    const QList<Publication> out = send("alice/2server/crm", batch);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(parse(out[0].payload)["message"].toString(), "ui-layout");
    EXPECT_EQ(parse(out[1].payload)["message"].toString(), "data-set");
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 3);
    // Every element has a record of its own, numbered from 1. User and application come from the
    // topic, which is why even the bare number has them.
    EXPECT_EQ(lines[0]["seq"].toInt(), 1);
    EXPECT_EQ(lines[1]["event"]["event"].toString(), "data-request");
    EXPECT_EQ(lines[2]["event"].toInt(), 42);
    EXPECT_EQ(lines[2]["user"].toString(), "alice");
    EXPECT_EQ(lines[2]["app"].toString(), "crm");
}

TEST_F(ResponderTest, RecordsPayloadsThatAreNoJson)
{
    // On an application's topic the raw text is kept with the error so that the sender's mistake
    // can be seen; on the login topic it could hold a digest.
    EXPECT_TRUE(FResponder.handle("alice/2server/crm", "not json").isEmpty());
    const QList<QJsonObject> lines = records();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]["error"].toString(), "invalid JSON");
    EXPECT_EQ(lines[0]["text"].toString(), "not json");
}

// A faulty scenario and a fragment that its error message must contain. The rest of the wording
// may change without breaking the test.
struct BadScenario
{
    const char *json;
    const char *mentions;
};

TEST(SampleServerScenario, RefusesFaultyScenariosNamingTheFault)
{
    // The cases go from the document through users and applications to layouts, datasets and
    // reactions. A user needs either a password or a digest, so both together fail as surely as
    // neither. User names become topic levels, which rules out a slash, and sysuser is taken by
    // the login topics. With one field, a row of two values is refused. Record numbers must be
    // whole and must not repeat. A kanban or calendar dataset must declare the fields its view
    // needs: having itemTitle does not excuse a missing itemText.
    const BadScenario cases[] = {
        {"[", "offset"},
        {"[]", "must be an object"},
        {R"({"users":[{"name":"a","apps":[]}]})", "exactly one of"},
        {R"({"users":[{"name":"a","password":"x","md5":"y"}]})", "exactly one of"},
        {R"({"users":[{"name":"a","md5":"xyz"}]})", "32 hexadecimal"},
        {R"({"users":[{"name":"a/b","password":"x"}]})", "users[0]"},
        {R"({"users":[{"name":"sysuser","password":"x"}]})", "reserved"},
        {R"({"users":[{"name":"a","password":"x","apps":["nope"]}]})", "unknown app"},
        {R"({"apps":[{"name":"a","screens":[]}]})", "at least one screen"},
        {R"({"apps":[{"name":"a","screens":["Desktop 4K"]}]})", "unknown screen type"},
        {R"({"apps":[{"name":"a","screens":["Desktop"]},{"name":"a","screens":["Desktop"]}]})",
            "twice"},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"layout":{"forms":{}}}]})", "\"forms\""},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"datasets":[{"name":"d","fields":["x"],
            "rows":[{"recno":1,"values":[1,2]}]}]}]})",
            "one value per field"},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"datasets":[{"name":"d","fields":["x"],
            "rows":[{"recno":1,"values":[1]},{"recno":1,"values":[2]}]}]}]})",
            "twice"},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"datasets":[{"name":"d","fields":["x"],
            "rows":[{"recno":1.5,"values":[1]}]}]}]})",
            "recno"},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"datasets":[{"name":"d","fields":["x"],
            "kanban":"board"}]}]})",
            "\"itemNext\""},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"datasets":[{"name":"d",
            "fields":["itemTitle"],"calendar":"planner"}]}]})",
            "\"itemText\""},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"reactions":[{"send":[]}]}]})", "names an"},
        {R"({"apps":[{"name":"a","screens":["Desktop"],"reactions":[{"event":"e","send":[{}]}]}]})",
            "\"message\""},
    };
    for (const BadScenario &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            // The result is dropped because only the exception matters. An exception of another
            // type would not be caught here and would fail the test.
            Scenario::fromJson(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(SampleServerScenario, TheDemosFirstApplicationHoldsTheBasicControls)
{
    const Scenario demo = Scenario::fromFile(TSampleServerProcess::demoScenario());
    // Stops the test before the first application is accessed in an empty list.
    ASSERT_GE(demo.apps.size(), 1);
    const ScenarioApp &app = demo.apps[0];
    ASSERT_EQ(app.name, "customers");
    QStringList types {"form"};
    for (const QJsonValue &item : app.layout["objects"].toArray())
        types << item["type"].toString();
    for (const char *type : {"label", "button", "textEdit", "memo", "checkBox", "radioButton",
             "switch", "progressBar", "menu", "grid"})
        EXPECT_TRUE(types.contains(type)) << type;
    EXPECT_NE(app.findDataset("customers"), nullptr);
    ASSERT_EQ(demo.users.size(), 1);
    // The demo's only user must list the same application first, so reordering either list in the
    // demo scenario means changing the other.
    EXPECT_EQ(demo.users[0].apps.first(), "customers");
}

TEST(SampleServerOptions, ReadsTheBrokerAddress)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *host;
        int port;
    };
    // A missing port means 1883, but a missing host is refused even when a port is given. The
    // numbers 0 and 70000 lie outside the range of TCP ports.
    const Case cases[] = {{"127.0.0.1:1884", true, "127.0.0.1", 1884},
        {"broker.local", true, "broker.local", 1883}, {"h:0", false, "", 0},
        {"h:70000", false, "", 0}, {"h:x", false, "", 0}, {":1884", false, "", 0},
        {"", false, "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new object for each case keeps the host and port of an earlier one from satisfying a
        // later check.
        ServerOptions options;
        ASSERT_EQ(parseBroker(c.text, options), c.ok);
        if (c.ok) {
            EXPECT_EQ(options.host, c.host);
            EXPECT_EQ(options.port, c.port);
        }
    }
}

TEST(SampleServerOptions, TakesCredentialsFromTheConfigAndTheCommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath("server.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"broker":"10.0.0.5:1999","username":"srv","password":"from-config"})");
    // Closing writes out what is still buffered; parseOptions opens the file by name and would
    // otherwise find it incomplete.
    config.close();
    QFile password(dir.filePath("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    // Only the first line is the password, without its newline, so a file saved by an ordinary
    // editor works.
    password.write("from-file\nignored\n");
    password.close();

    QString error, help;
    auto options = parseOptions({"-s", "x.json", "-c", config.fileName()}, error, help);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->host, "10.0.0.5");
    EXPECT_EQ(options->port, 1999);
    EXPECT_EQ(options->username, "srv");
    EXPECT_EQ(options->password, "from-config");

    options = parseOptions({"-s", "x.json", "-c", config.fileName(), "-u", "other",
                               "--password-file", password.fileName(), "-b", "h:1"},
        error, help);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->username, "other");
    EXPECT_EQ(options->password, "from-file");
    EXPECT_EQ(options->host, "h");

    // A config file does not replace the scenario, which must always be named.
    EXPECT_FALSE(parseOptions({"-c", config.fileName()}, error, help));
    EXPECT_TRUE(error.contains("--scenario"));
    // No config is given here, so the password would belong to no user; that is an error and is
    // not ignored.
    EXPECT_FALSE(parseOptions({"-s", "x", "--password-file", password.fileName()}, error, help));
    EXPECT_TRUE(error.contains("user name"));
    // A password cannot be given as an argument, where other users of the machine could read it in
    // the process list; it comes from a file or the config.
    EXPECT_FALSE(parseOptions({"-s", "x", "--password", "p"}, error, help));
}

} // namespace
