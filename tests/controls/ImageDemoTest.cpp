// The demo's pictures as scripts/peer serves them: every server file named by
// an image, image control or image button of the demo scenario comes from the
// peer's file server as a picture the image widgets can show.
#include "PeerScript.h"
#include "http/HttpClient.h"
#include "widgets/NYV.ImgCtrls.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The server file names of the demo's picture controls, each after the app it
// belongs to ("app/name").
QStringList DemoPictureNames()
{
    QFile file(QStringLiteral(SAMPLE_SERVER_DEMO));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QJsonValue &app : QJsonDocument::fromJson(file.readAll())["apps"].toArray()) {
        const QString prefix = app["name"].toString() + QLatin1Char('/');
        for (const QJsonValue &item : app["layout"]["objects"].toArray()) {
            const QString type = item["type"].toString();
            const QJsonValue properties = item["properties"];
            if (type == "image" || type == "imageButton" || type == "buttonImage")
                names << prefix + properties["fileName"].toString();
            else if (type == "imageControl")
                for (const QString &name : properties["images"].toString().split(';'))
                    names << prefix + name.trimmed();
        }
    }
    return names;
}

} // namespace

TEST(ImageDemoTest, ThePeerServesEveryPictureOfTheDemo)
{
    const QStringList names = DemoPictureNames();
    ASSERT_GE(names.size(), 3);
    EXPECT_TRUE(
        names.filter(QRegularExpression("\\.svg$", QRegularExpression::CaseInsensitiveOption))
            .size()
        >= 1);

    TPeerScript peer;
    ASSERT_TRUE(peer.Start()) << peer.Error.toStdString();
    const QString base = peer.Setting("files");
    ASSERT_TRUE(base.startsWith("http://127.0.0.1:")) << base.toStdString();

    InitHttp();
    THttpClient client;
    QTemporaryDir dir;
    for (const QString &entry : names) {
        const QString appName = entry.section('/', 0, 0);
        const QString name = entry.section('/', 1);
        ASSERT_TRUE(name.startsWith("app:")) << entry.toStdString();
        const QString path = name.mid(4);
        const THttpResponse response = client.Get(base + "app/" + appName + "/" + path);
        ASSERT_EQ(response.StatusCode, 200) << name.toStdString();
        const QString local = dir.path() + "/" + QFileInfo(path).fileName();
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(response.Body);
        file.close();
        TNyvPicture picture;
        EXPECT_NO_THROW(picture.LoadFromFile(local)) << name.toStdString();
        EXPECT_FALSE(picture.IsEmpty()) << name.toStdString();
    }
}
