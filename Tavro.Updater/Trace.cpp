// The toolkit log sink.
#include "Trace.h"

namespace Tavro::Updater {

std::optional<QString> traceLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QtInfoMsg sorts after QtFatalMsg in the enum, so the levels are named, not compared.
    QString level;
    switch (type) {
    case QtWarningMsg: level = QStringLiteral("Warning"); break;
    case QtCriticalMsg: level = QStringLiteral("Error"); break;
    case QtFatalMsg: level = QStringLiteral("Fatal"); break;
    default: return std::nullopt;
    }
    const QString area = context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
    return QStringLiteral("[%1] %2: %3").arg(area, level, message);
}

void installTraceSink()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (const auto line = traceLine(type, context, message))
            writeTrace(*line);
    });
}

} // namespace Tavro::Updater
