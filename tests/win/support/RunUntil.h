// Runs Qt's event loop in a Windows test until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace Tavro::Updater::WinTest {

// Lets Qt run until done holds; false when it never does (a hang guard, not a measure of speed).
inline bool runUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace Tavro::Updater::WinTest
