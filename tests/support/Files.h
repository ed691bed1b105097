#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// Whole-file reads and writes for tests: a file that cannot be read reads as empty.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// The power-off for tests that let a countdown run out: a script for
// PowerOffCommand that appends its arguments to poweroff.log beside itself and
// exits with $KAVRIN_RECORDER_STATUS (0 when unset). Returns its path.
inline QString writePowerOffRecorder(const QString& folder)
{
    const QString path = folder + QStringLiteral("/recorder.sh");
    writeFile(
        path,
        "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/poweroff.log\"\nexit ${KAVRIN_RECORDER_STATUS:-0}\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
