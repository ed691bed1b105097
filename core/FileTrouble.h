#pragma once

#include <QHash>
#include <QString>

// Which of the program's files cannot be written just now, and why. The
// event log and the status file are written again and again; a failure is
// worth saying once per distinct reason, and once more when the file works
// again, never at every poll.
class FileTrouble {
public:
    // A write failed. True when that is news: the first failure of the
    // file, or a reason other than the last one.
    bool Failed(const QString& file, const QString& reason)
    {
        const auto known = m_reasons.constFind(file);
        if (known != m_reasons.cend() && *known == reason) return false;
        m_reasons.insert(file, reason);
        return true;
    }

    // A write worked. True when the file had been failing.
    bool Worked(const QString& file) { return m_reasons.remove(file) > 0; }

private:
    QHash<QString, QString> m_reasons;
};
