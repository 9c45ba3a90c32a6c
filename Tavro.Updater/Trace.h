// The trace output: Qt's own warnings, errors and fatal errors go to the process's debugger
// output (standard error on Linux); its debug and info messages go nowhere.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace Tavro::Updater {

// The line written for a toolkit message, or nothing when its level is below Warning.
std::optional<QString> traceLine(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Writes one line to the trace output (platform code).
void writeTrace(const QString& line);

// Routes every toolkit message through traceLine to writeTrace, process-wide, from now on.
void installTraceSink();

} // namespace Tavro::Updater
