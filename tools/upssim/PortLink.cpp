/*
 * Keeps a symbolic link aimed at the current port. m_target records what pointTo() last installed
 * and is empty when there is nothing to take back, which makes remove() harmless to repeat and
 * lets the destructor call it.
 */
#include "PortLink.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError() { return QString::fromLocal8Bit(strerror(errno)); }

} // namespace

PortLink::~PortLink() { remove(); }

void PortLink::remove()
{
    if (m_target.isEmpty()) return;
    const QByteArray path = QFile::encodeName(m_path);
    char target[4096];
    // readlink() adds no terminating NUL, so the text is bounded by the returned size.
    const ssize_t size = ::readlink(path.constData(), target, sizeof target);
    if (size > 0 && QFile::decodeName(QByteArray(target, size)) == m_target) ::unlink(path.constData());
    m_target.clear();
}

bool PortLink::pointTo(const QString& target, QString* error)
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat existing {};
    // lstat() examines the link itself, so a link whose target is gone still counts as a link and
    // may be replaced.
    if (::lstat(path.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        *error = QStringLiteral("--link %1: exists and is not a symbolic link").arg(m_path);
        return false;
    }
    const QByteArray fresh = path + ".upssim-" + QByteArray::number(QCoreApplication::applicationPid());
    ::unlink(fresh.constData()); // left by an earlier run of ours that was killed
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0) {
        *error = QStringLiteral("--link %1: %2").arg(m_path, SystemError());
        return false;
    }
    // The temporary link sits in the same directory, as rename() cannot cross file systems.
    if (::rename(fresh.constData(), path.constData()) != 0) {
        *error = QStringLiteral("--link %1: %2").arg(m_path, SystemError());
        ::unlink(fresh.constData());
        return false;
    }
    m_target = target;
    return true;
}
