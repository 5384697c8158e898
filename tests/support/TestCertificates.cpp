/*
 * Makes the certificates by running openssl once or twice per name, with all files in one
 * temporary folder. The constructor creates the authorities first, because each leaf is signed
 * with ca.pem and ca.key. The first step that fails ends the chain and leaves its message in
 * FError, whose emptiness is what isValid() reports.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>

TTestCertificates::TTestCertificates()
{
    if (!FDir.isValid()) {
        FError = QStringLiteral("cannot create a temporary folder");
        return;
    }
    if (makeAuthority("ca", "/CN=Ostrel Test CA") && makeAuthority("other-ca", "/CN=Other CA")
        && makeLeaf("broker", "IP:127.0.0.1,DNS:localhost"))
        makeLeaf("wrong", "DNS:other.example");
}

bool TTestCertificates::run(const QStringList &AArguments)
{
    QProcess tool;
    // Lets the arguments and the extension file use bare file names.
    tool.setWorkingDirectory(FDir.path());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), AArguments);
    // Also false when openssl could not be started or took longer than a minute.
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0)
        return true;
    FError = QStringLiteral("openssl %1 failed: %2")
                 .arg(AArguments.join(' '), QString::fromLocal8Bit(tool.readAll()));
    return false;
}

bool TTestCertificates::makeAuthority(const QString &AName, const QString &ASubject)
{
    // -nodes leaves the key without a passphrase, so no step stops to ask for one.
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", AName + ".key", "-out", AName + ".pem", "-days", "2", "-subj",
        ASubject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
        "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TTestCertificates::makeLeaf(const QString &AName, const QString &AAltNames)
{
    QFile extensions(path("ext.cnf"));
    if (!extensions.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FError = QStringLiteral("cannot write ext.cnf");
        return false;
    }
    // Both leaves share this file name, so it is rewritten for each and must be closed before
    // openssl reads it. The alternative names are what a TLS client compares with the host it
    // connects to.
    extensions.write("subjectAltName=" + AAltNames.toLatin1()
        + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    return run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", AName + ".key", "-out", AName + ".csr", "-subj", "/CN=" + AName})
        && run({"x509", "-req", "-in", AName + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", AName + ".pem", "-days", "2", "-extfile", "ext.cnf"});
}
