#include "netserver/ThrottledLog.h"

#include <QTimer>

namespace {

struct KindText {
    ThrottledLog::Kind kind;
    const char* first;   // %1 the address
    const char* repeats; // %1 the address, %2 "N more time(s)" or "N more", %3 the window in seconds
    const char* one;     // what follows the count for one repeat
    const char* many;    // for several
};

constexpr KindText kTexts[] = {
    {ThrottledLog::Kind::Arrival, "Network: follower %1 logged in",
     "Network: follower %1 logged in %2 in the last %3 s", "more time", "more times"},
    {ThrottledLog::Kind::Departure, "Network: follower %1 left",
     "Network: follower %1 left %2 in the last %3 s", "more time", "more times"},
    {ThrottledLog::Kind::FailedLogin, "Network: failed login from %1", "Network: %2 from %1 in the last %3 s",
     "more failed login", "more failed logins"},
};

const KindText& textOf(ThrottledLog::Kind kind)
{
    for (const KindText& text : kTexts)
        if (text.kind == kind) return text;
    return kTexts[0];
}

} // namespace

ThrottledLog::ThrottledLog(std::function<void(const QString&)> write, QObject* parent)
    : QObject(parent), m_write(std::move(write))
{
}

void ThrottledLog::note(Kind kind, const QByteArray& address)
{
    Key key{kind, address};
    if (const auto running = m_repeats.find(key); running != m_repeats.end()) {
        ++running->second;
        return;
    }
    m_repeats.emplace(key, 0);
    m_write(QString::fromLatin1(textOf(kind).first).arg(QString::fromLatin1(address)));
    QTimer::singleShot(m_window, this, [this, key] { windowEnded(key); });
}

void ThrottledLog::windowEnded(const Key& key)
{
    const auto running = m_repeats.find(key);
    if (running == m_repeats.end()) return;
    const qint64 repeats = std::exchange(running->second, 0);
    if (repeats == 0) {
        m_repeats.erase(running);
        return;
    }
    const KindText& text = textOf(key.first);
    // One pass over the text: an address may hold a '%' (an IPv6 scope).
    const QString count =
        QString::number(repeats) + u' ' + QLatin1String(repeats == 1 ? text.one : text.many);
    m_write(QString::fromLatin1(text.repeats)
                .arg(QString::fromLatin1(key.second), count, QString::number(m_window.count() / 1000.0)));
    // The line just written opens the next window.
    QTimer::singleShot(m_window, this, [this, key] { windowEnded(key); });
}
