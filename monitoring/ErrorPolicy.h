#pragma once

#include <QString>

#include <exception>
#include <functional>

// The program's error policy: an error that ends a handler (a timer tick or a
// user action) is reported and goes no further, so it can never stop the poll
// cycle or end the program. Error texts are UTF-8.
inline void RunGuarded(const std::function<void(const QString&)>& report, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    }
}
