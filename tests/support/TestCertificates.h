// Certificates for TLS tests, made with the openssl command line in a temporary folder: a
// certificate authority, a broker certificate it signed for 127.0.0.1 and localhost, one it
// signed for another host name only, and a second authority that signed nothing here.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TTestCertificates
{
public:
    TTestCertificates();

    bool isValid() const { return FError.isEmpty(); }
    QString errorText() const { return FError; }

    QString caFile() const { return path("ca.pem"); }
    QString otherCaFile() const { return path("other-ca.pem"); }
    // Signed by caFile() for IP 127.0.0.1 and DNS localhost.
    QString certFile() const { return path("broker.pem"); }
    QString keyFile() const { return path("broker.key"); }
    // Signed by caFile() for DNS other.example only.
    QString wrongHostCertFile() const { return path("wrong.pem"); }
    QString wrongHostKeyFile() const { return path("wrong.key"); }

private:
    QString path(const char *AName) const { return FDir.filePath(QString::fromLatin1(AName)); }
    bool run(const QStringList &AArguments);
    bool makeAuthority(const QString &AName, const QString &ASubject);
    bool makeLeaf(const QString &AName, const QString &AAltNames);

    QTemporaryDir FDir;
    QString FError;
};
