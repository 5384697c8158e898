// The demo's documents and its signature: a PDF viewer on a document of several pages that the
// demo's file server serves, and a signature pad on the customer card.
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

// The objects of the application AName, by type.
QMultiHash<QString, QJsonObject> ObjectsOf(const QJsonObject &ADemo, const QString &AName)
{
    QMultiHash<QString, QJsonObject> objects;
    for (const QJsonValue &app : ADemo["apps"].toArray()) {
        if (app["name"].toString() != AName)
            continue;
        for (const QJsonValue &item : app["layout"]["objects"].toArray())
            objects.insert(item["type"].toString(), item.toObject());
    }
    return objects;
}

TEST(SigningDemo, HasASignaturePadAndAViewerOnAServedDocument)
{
    const QJsonObject demo = Demo();
    EXPECT_EQ(ObjectsOf(demo, "customers").count("signature"), 1);
    const QMultiHash<QString, QJsonObject> documents = ObjectsOf(demo, "documents");
    ASSERT_EQ(documents.count("pdfViewer"), 1);
    const QString document
        = documents.value("pdfViewer").value("properties")["fileName"].toString();
    ASSERT_TRUE(document.startsWith("app:")) << document.toStdString();

    // The file server serves "app:NAME" of the application from files/app/<app>/NAME.
    const QString path = QFileInfo(SampleServerProcess::demoScenario()).absolutePath()
        + "/../files/app/documents/" + document.mid(4);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None) << path.toStdString();
    EXPECT_GE(pdf.pageCount(), 2);
}

} // namespace
