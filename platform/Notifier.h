#pragma once

#include <QString>

// Shows the program's one balloon to the user and takes it away again. The
// front ends choose how (the desktop's notification service, or the tray
// icon's own balloon); tests put a double in its place.
class Notifier {
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~Notifier() = default;

    // Replaces the balloon shown, if any, with this one. A timeout of 0 keeps
    // it up until it is withdrawn or the user closes it; -1 leaves the time to
    // the desktop. Never waits for the desktop to answer.
    virtual void Show(const QString& title, const QString& text, Icon icon, int timeoutMs) = 0;
    // Takes the balloon shown away; nothing when none is.
    virtual void Withdraw() = 0;
};
