// The sample server's demo scenario without a transport: events of the demo user go straight
// to its responder, and the answers come back as JSON objects. Only for test programs that link
// the sample server's core.
#pragma once

#include "EventRecorder.h"
#include "Responder.h"
#include "SampleServerProcess.h"
#include "Scenario.h"
#include "Wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <gtest/gtest.h>

// The answers to AEvent of the demo user (desktop screen) in the application AApp; each must
// go to the client topic of that application.
inline QList<QJsonObject> SendDemoEvent(
    sample_server::Responder &AResponder, const QString &AApp, const QJsonObject &AEvent)
{
    QJsonObject event = AEvent;
    event.insert("ver", 3);
    event.insert("screen", "Desktop");
    QList<QJsonObject> result;
    for (const sample_server::Publication &out :
        AResponder.handle("demo/2server/" + AApp, sample_server::compactJson(event))) {
        EXPECT_EQ(out.topic, "demo/2client/" + AApp + "/Desktop");
        result.append(QJsonDocument::fromJson(out.payload).object());
    }
    return result;
}

// A fresh demo scenario per test, with events sent to one of its applications.
class DemoAppFixture : public testing::Test
{
protected:
    explicit DemoAppFixture(QString AApp)
        : FApp(std::move(AApp))
    { }

    // The answers to one event of the demo user in the fixture's application.
    QList<QJsonObject> Send(const QJsonObject &AEvent)
    {
        return SendDemoEvent(FResponder, FApp, AEvent);
    }

    const QString FApp;
    sample_server::Scenario FDemo
        = sample_server::Scenario::fromFile(TSampleServerProcess::demoScenario());
    sample_server::EventRecorder FRecorder;
    sample_server::Responder FResponder {FDemo, FRecorder, [](const QString &) {}};
};
