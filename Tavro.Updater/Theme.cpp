// The "Fluent" look, after the toolkit's Fluent colours: white or near-black window, translucent
// black or white for control surfaces, the accent blue for progress.
#include "Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

namespace Tavro::Updater {

namespace {

// One variant's colours. The three subtle shades are the same black or white at alpha 0x33, 0x66
// and 0x99, which is 20, 40 and 60 percent opacity for rest, hover and pressed.
struct Colors {
    QColor window, text, accent, subtle, subtleHover, subtlePressed, disabledText;
};

Colors colorsOf(ThemeVariant variant)
{
    // Any variant other than Dark gets the light colours, Default included.
    if (variant == ThemeVariant::Dark)
        return {QColor(0x20, 0x20, 0x20), QColor(0xFF, 0xFF, 0xFF), QColor(0x4C, 0xC2, 0xFF),
                QColor(255, 255, 255, 0x33), QColor(255, 255, 255, 0x66), QColor(255, 255, 255, 0x99),
                QColor(0x78, 0x78, 0x78)};
    return {QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x78, 0xD4),
            QColor(0, 0, 0, 0x33), QColor(0, 0, 0, 0x66), QColor(0, 0, 0, 0x99), QColor(0x8A, 0x8A, 0x8A)};
}

QString rgba(const QColor& c)
{
    // Gives the style-sheet form with alpha as an integer from 0 to 255; the dark subtle shade,
    // for example, becomes rgba(255, 255, 255, 51).
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

QFont FluentTheme::contentFont()
{
    QFont font;
    // Inter comes first, with the platform's general font as a fallback when Inter is not
    // registered.
    font.setFamilies({QStringLiteral("Inter"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setPixelSize(14);
    return font;
}

QPalette FluentTheme::palette(ThemeVariant variant)
{
    const Colors c = colorsOf(variant);
    QPalette p;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::ToolTipBase})
        p.setColor(role, c.window);
    // Setting a colour without a group sets it in every group, so these apply to active, inactive
    // and disabled alike until the disabled override below.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                      QPalette::BrightText, QPalette::PlaceholderText})
        p.setColor(role, c.text);
    p.setColor(QPalette::Button, c.window);
    p.setColor(QPalette::Highlight, c.accent);
    // The highlighted text keeps contrast with the accent: black on the light blue of dark mode,
    // white on the deeper blue of light mode.
    p.setColor(QPalette::HighlightedText, variant == ThemeVariant::Dark ? Qt::black : Qt::white);
    p.setColor(QPalette::Link, c.accent);
    // Only these three text roles get the grey in the disabled group; the other text roles keep
    // the normal text colour when disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    return p;
}

QString FluentTheme::styleSheet(ThemeVariant variant)
{
    // The placeholders map %1 to %3 to the subtle rest, hover and pressed shades, %4 to the text
    // colour and %5 to the accent. The progress track shares the button's rest shade.
    const Colors c = colorsOf(variant);
    // Only the controls whose Fluent look differs from a plain palette are styled here; sizes
    // that the views fix are left alone.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %4; border: none; border-radius: 4px; padding: 0px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:pressed { background-color: %3; }"
               "QPushButton:focus { outline: none; }"
               "QProgressBar { background-color: %1; border: none; border-radius: 2px;"
               " min-height: 4px; max-height: 4px; }"
               "QProgressBar::chunk { background-color: %5; border-radius: 2px; }")
        .arg(rgba(c.subtle), rgba(c.subtleHover), rgba(c.subtlePressed), rgba(c.text), rgba(c.accent));
}

void FluentTheme::apply(QApplication& application, ThemeVariant variant)
{
    // Default is resolved to Light here, so the variant used and recorded below is always Light or
    // Dark, never Default.
    if (variant == ThemeVariant::Default)
        variant = ThemeVariant::Light;
    // Fusion draws from the palette alone, so both variants look the same on every platform.
    if (application.style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setFont(contentFont());
    application.setPalette(palette(variant));
    application.setStyleSheet(styleSheet(variant));
    // The variant is recorded only once the font, the palette and the style sheet have all been
    // set.
    _applied = variant;
}

} // namespace Tavro::Updater
