// The application's "Fluent" look: palette, style sheet and content font for a light and a dark
// variant, applied to the whole application and switched while windows are open.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace Tavro::Updater {

// Default follows the operating system's light or dark app setting.
enum class ThemeVariant { Default, Light, Dark };

class FluentTheme {
public:
    // The font every control uses unless it sets its own: "Inter", then the system's default
    // family for what Inter lacks (the Chinese texts among it), at 14 pixels.
    static QFont contentFont();
    static QPalette palette(ThemeVariant variant);
    static QString styleSheet(ThemeVariant variant);

    // Restyles the application and every widget it has, for Light or Dark.
    void apply(QApplication& application, ThemeVariant variant);
    ThemeVariant applied() const { return _applied; }

private:
    ThemeVariant _applied = ThemeVariant::Default;
};

} // namespace Tavro::Updater
