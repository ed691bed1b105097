#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

// Event-log lines that a client can repeat at will: its arrivals, its
// departures, its failed logins. Per kind and address the first is written
// at once; repeats within the window after a line are only counted, and
// written as one line with their count when the window ends. So a client
// that logs in 1,500 times a minute, or guesses passwords as fast as it can,
// writes a few lines a minute, and no repeat goes unmentioned.
class ThrottledLog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Arrival, Departure, FailedLogin };
    static constexpr std::chrono::milliseconds kDefaultWindow{60000};

    explicit ThrottledLog(std::function<void(const QString&)> write, QObject* parent = nullptr);

    // Tests shorten the minute.
    void setWindow(std::chrono::milliseconds window) { m_window = window; }
    void note(Kind kind, const QByteArray& address);

private:
    using Key = std::pair<Kind, QByteArray>;
    void windowEnded(const Key& key);

    std::function<void(const QString&)> m_write;
    std::chrono::milliseconds m_window = kDefaultWindow;
    // Keys whose window runs, with the repeats counted in it. A key leaves
    // once a window ends without repeats, so the map holds only the
    // addresses heard from within the last window or two.
    std::map<Key, qint64> m_repeats;
};
