#pragma once

#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Unix signals delivered on the event loop. The handler itself only writes
// the signal's number into a socket pair; a socket notifier reads it back
// and emits received() where Qt may be called, inside whatever event loop
// (or reply wait) is running at the time. One instance at a time.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    // Gives the signals back to their default actions.
    ~UnixSignals() override;

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    std::vector<int> m_signalNumbers;
};
