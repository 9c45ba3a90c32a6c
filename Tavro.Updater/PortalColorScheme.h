// The light or dark setting as the freedesktop desktop portal publishes it on a D-Bus session bus:
// org.freedesktop.appearance color-scheme, 1 for dark; any other value, an error or no portal
// at all means light.
#pragma once

#include "SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace Tavro::Updater {

class PortalColorScheme : public SystemColorScheme {
    Q_OBJECT
public:
    // Asks the portal without waiting for it, and follows its SettingChanged signal from then on.
    explicit PortalColorScheme(QDBusConnection bus);

    // The variant a color-scheme value stands for; the portal may nest it in several variants.
    static ThemeVariant variantOf(const QVariant& value);

    static constexpr int replyTimeoutMs = 2000;

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection _bus;
};

} // namespace Tavro::Updater
