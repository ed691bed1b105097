#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Which losses and returns of a link are told. A server that takes the
// login and breaks every poll is lost and back again every few seconds;
// told each time, that is dozens of event-log lines, notices and runs of the
// user's EventCommand a minute. As the followers' server does with clients
// that come and go (netserver/ThrottledLog.h): the first loss is told at
// once, and so is its return; losses within the window after it, and their
// returns, are only counted. When the window ends, the count and the link's
// state are told in one summary, which opens the next window; a window that
// ends with nothing new ends the episode, and the next loss is told at once
// again. So the last thing told is never more than one window behind.
class FlapThrottle : public QObject {
    Q_OBJECT
public:
    // A few minutes: a link that breaks again within them is the same
    // trouble, not news.
    static constexpr std::chrono::milliseconds kDefaultWindow{180000};

    struct Summary {
        int repeats;  // losses counted in the window, not told
        bool lostNow; // the link's state as the window ends
        bool news;    // that state is not the one last told
        std::chrono::milliseconds window;
    };

    explicit FlapThrottle(std::function<void(const Summary&)> summary, QObject* parent = nullptr);

    // Zero tells everything at once. Changed while a window runs, it ends
    // that window first, so that nothing counted goes untold.
    void setWindow(std::chrono::milliseconds window);
    // The link is lost, or back: whether to tell it now.
    bool lost();
    bool back();
    // A loss now would be a repeat of the episode's first.
    bool Flapping() const { return m_timer.isActive(); }
    // Nothing counted, nothing running: the state given is the one told.
    void reset(bool lostNow);

private:
    void windowEnded();

    std::function<void(const Summary&)> m_summary;
    std::chrono::milliseconds m_window = kDefaultWindow;
    QTimer m_timer;
    int m_repeats = 0;
    bool m_lost = false;
    bool m_toldLost = false;
    // The last loss was told at once: its return is told at once too. After
    // a loss told by a summary, the return waits for the window's end.
    bool m_returnDue = false;
};
