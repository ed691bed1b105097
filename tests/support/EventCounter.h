#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type an object receives, for tests that check how
// often a widget was painted, shown or hidden.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == m_type) ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};
