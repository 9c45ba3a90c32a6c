// Registration of the embedded Inter fonts.
#include "Fonts.h"

#include <QFontDatabase>

#include <stdexcept>

namespace Tavro::Updater {

QStringList interFontResources()
{
    QStringList paths;
    // Seven weights in a fixed order, lightest to boldest; "Regular", for example, becomes
    // ":/Fonts/Inter-Regular.otf".
    for (const char* weight : {"Thin", "ExtraLight", "Light", "Regular", "Medium", "SemiBold", "Bold"})
        paths << QStringLiteral(":/Fonts/Inter-%1.otf").arg(QLatin1String(weight));
    return paths;
}

QList<int> registerInterFonts()
{
    QList<int> ids;
    for (const QString& path : interFontResources()) {
        const int id = QFontDatabase::addApplicationFont(path);
        // A negative id means Qt could not load the file. The first such failure throws, and the
        // weights added before it stay registered with no ids returned.
        if (id < 0)
            throw std::runtime_error("Cannot load the font " + path.toStdString());
        ids << id;
    }
    return ids;
}

} // namespace Tavro::Updater
