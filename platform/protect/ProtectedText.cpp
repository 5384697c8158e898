/*
 * Encrypts short texts for storage and opens them again with libsodium's secretbox. ProtectText
 * loads the key, creating its file if needed, and returns the marker followed by the Base64 of
 * nonce, authentication code and ciphertext. UnprotectText takes that apart and never creates a
 * key, and it passes a text without the marker through unchanged. Buffers that held the key or the
 * plain bytes are overwritten after use.
 */
#include "ProtectedText.h"

#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QFile>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void InitSodium()
{
    // sodium_init gives 1 when the library is already set up, so calling this before each
    // operation is harmless.
    if (sodium_init() < 0)
        throw Exception("Cannot initialise libsodium");
}

// Creates the key file with a fresh random key; False when another process was first.
bool CreateKeyFile(const QString &AKeyFile)
{
    const QByteArray path = QFile::encodeName(AKeyFile);
    // O_EXCL makes the check and the creation one step: of two processes starting together just
    // one makes the file, and the other gets EEXIST instead of overwriting the key.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw Exception(Format("Cannot create key file %s", AKeyFile));
    }
    TKey key;
    randombytes_buf(key.data(), key.size());
    const bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size());
    // Wiped before the outcome is looked at, so the error path leaves no copy either.
    sodium_memzero(key.data(), key.size());
    const bool closed = ::close(fd) == 0;
    // A partly written file is removed, as ReadKeyFile would reject its size on every later run.
    if (!written || !closed) {
        ::unlink(path.constData());
        throw Exception(Format("Cannot write key file %s", AKeyFile));
    }
    return true;
}

// Reads the key; False when the file does not exist. A file of another size raises.
bool ReadKeyFile(const QString &AKeyFile, TKey &AKey)
{
    QFile file(AKeyFile);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(Format("Cannot read key file %s", AKeyFile));
    // Whatever made the file, only its owner may read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Asks for one byte more than a key has: with 32-byte keys a longer file yields 33 bytes and
    // fails the size test instead of being cut to fit.
    QByteArray data = file.read(qint64(AKey.size()) + 1);
    const bool valid = data.size() == qsizetype(AKey.size());
    if (valid)
        std::copy(data.begin(), data.end(), AKey.begin());
    sodium_memzero(data.data(), size_t(data.size()));
    if (!valid)
        throw Exception(Format("Invalid key file %s", AKeyFile));
    return true;
}

TKey LoadOrCreateKey(const QString &AKeyFile)
{
    TKey key;
    if (ReadKeyFile(AKeyFile, key))
        return key;
    // The result does not matter: whether this process or another made the file, the key that
    // counts is the one read back from it.
    CreateKeyFile(AKeyFile);
    if (!ReadKeyFile(AKeyFile, key))
        throw Exception(Format("Cannot read key file %s", AKeyFile));
    return key;
}

} // namespace

bool IsProtectedText(const QString &AStored)
{
    return AStored.startsWith(PROTECTED_TEXT_MARKER);
}

QString ProtectText(const QString &APlain, const QString &AKeyFile)
{
    if (APlain.isEmpty())
        return QString();
    InitSodium();
    TKey key = LoadOrCreateKey(AKeyFile);
    QByteArray plain = APlain.toUtf8();
    // The layout is a 24-byte nonce, a 16-byte authentication code and the ciphertext, as long as
    // the text. Five bytes of text give 45 bytes, or 60 Base64 characters after the marker.
    QByteArray box(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not repeat under the same key, so each call draws a new one; equal texts
    // therefore give different results.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()), nonce,
        key.data());
    sodium_memzero(plain.data(), size_t(plain.size()));
    sodium_memzero(key.data(), key.size());
    return PROTECTED_TEXT_MARKER + QString::fromLatin1(box.toBase64());
}

bool UnprotectText(const QString &AStored, const QString &AKeyFile, QString &APlain)
{
    APlain.clear();
    if (!IsProtectedText(AStored)) {
        APlain = AStored;
        return true;
    }
    InitSodium();
    const auto decoded
        = QByteArray::fromBase64Encoding(AStored.mid(PROTECTED_TEXT_MARKER.size()).toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &box = decoded.decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Checked before the subtraction below, which would otherwise give a negative size. Exactly 40
    // bytes pass and stand for an empty text.
    if (!decoded || box.size() < overhead)
        return false;
    TKey key;
    try {
        // A missing file is not created here, since a new key could not open an existing text.
        if (!ReadKeyFile(AKeyFile, key))
            return false;
    } catch (const Exception &) {
        return false;
    }
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    QByteArray plain(box.size() - overhead, '\0');
    // The authentication code is verified before anything is decrypted; with another key or a
    // changed byte this fails and APlain stays empty.
    const bool opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                            nonce + crypto_secretbox_NONCEBYTES,
                            size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce, key.data())
        == 0;
    sodium_memzero(key.data(), key.size());
    if (opened)
        APlain = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return opened;
}
