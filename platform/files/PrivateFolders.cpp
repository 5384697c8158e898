/*
 * Creates missing folders from the top down and restricts files to their owner.
 */
#include "files/PrivateFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

bool ForcePrivateDirectories(const QString &APath)
{
    if (APath.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QDir(APath).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    // Recursion ends at an existing folder or at the root, which is its own parent. For /a/b/c
    // with only /a present, b is made before c.
    if (parent != path && !ForcePrivateDirectories(parent))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0)
        return true;
    // Another thread or process may have made it in the meantime.
    return errno == EEXIST && QFileInfo(path).isDir();
}

bool MakeFilePrivate(const QString &AFileName)
{
    return ::chmod(QFile::encodeName(AFileName).constData(), S_IRUSR | S_IWUSR) == 0;
}
