// Reading and following the portal's color-scheme setting.
#include "PortalColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Tavro::Updater {

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus) : _bus(std::move(bus))
{
    // Without a connected bus nothing is watched or asked, so current stays at its Light default.
    if (!_bus.isConnected())
        return;
    // The subscription comes before the Read is sent, so no change can fall between the read and
    // the watching. Both paths end in report, which drops repeats.
    _bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Read is the call every portal version answers; the start never waits for the reply.
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    read << appearance << colorScheme;
    // The watcher is a child of this object, so it goes with it if the reply never comes.
    // replyTimeoutMs bounds the wait to 2000 ms.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error or timeout gives an invalid reply, which leaves the current variant as it is.
        if (reply.isValid())
            report(variantOf(reply.value().variant()));
    });
}

ThemeVariant PortalColorScheme::variantOf(const QVariant& value)
{
    QVariant inner = value;
    // The value may come wrapped in variants that hold further QDBusVariants, so layers are peeled
    // until a plain value remains.
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    const bool integer = inner.typeId() == QMetaType::UInt || inner.typeId() == QMetaType::Int;
    // Only an integer 1 gives Dark; 0, 2, a string or any other type gives Light.
    return integer && inner.toInt() == 1 ? ThemeVariant::Dark : ThemeVariant::Light;
}

void PortalColorScheme::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    // Other portal settings arrive through the same signal and are ignored.
    if (ns == appearance && key == colorScheme)
        report(variantOf(value.variant()));
}

} // namespace Tavro::Updater
