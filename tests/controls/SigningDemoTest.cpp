// The demo's signing application: a signature pad and a PDF viewer on a document that the
// demo's file server serves; the document is a PDF of several pages.
#include "SampleServerProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject Demo()
{
    QFile file(SampleServerProcess::demoScenario());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(SigningDemo, HasASignaturePadAndAViewerOnAServedDocument)
{
    const QJsonObject demo = Demo();
    QJsonObject signing;
    for (const QJsonValue &app : demo["apps"].toArray()) {
        if (app["name"].toString() == "signing")
            signing = app.toObject();
    }
    ASSERT_FALSE(signing.isEmpty());
    EXPECT_TRUE(demo["users"][0]["apps"].toArray().contains(QJsonValue("signing")));
    const QJsonObject layout = signing["layout"].toObject();
    EXPECT_GE(layout["forms"][0]["properties"]["x"].toInt(), 150);
    QString document;
    QStringList types;
    for (const QJsonValue &item : layout["objects"].toArray()) {
        types.append(item["type"].toString());
        if (item["type"].toString() == "pdfViewer")
            document = item["properties"]["fileName"].toString();
    }
    EXPECT_TRUE(types.contains("signature"));
    ASSERT_TRUE(document.startsWith("app:")) << document.toStdString();

    // The file server serves "app:NAME" of the application from files/app/<app>/NAME.
    const QString path = QFileInfo(SampleServerProcess::demoScenario()).absolutePath()
        + "/../files/app/signing/" + document.mid(4);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None) << path.toStdString();
    EXPECT_GE(pdf.pageCount(), 2);
}

} // namespace
