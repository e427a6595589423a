/*
 * Turns a percentage into a property map and broadcasts it on the session bus with the
 * application's URI, which tells listeners whose icon is meant. The last value is remembered so
 * that an unchanged one costs no signal.
 */
#include "app/LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>

LauncherBadge::LauncherBadge(QString desktopId) : appUri_(QStringLiteral("application://") + desktopId) {}

QVariantMap LauncherBadge::properties(std::optional<int> percent)
{
    QVariantMap map;
    map.insert(QStringLiteral("count"), qint64(percent.value_or(0)));
    map.insert(QStringLiteral("count-visible"), percent.has_value());
    // 45 gives a count of 45 and a progress of 0.45; no percentage gives zeros with both parts
    // hidden.
    map.insert(QStringLiteral("progress"), percent ? *percent / 100.0 : 0.0);
    map.insert(QStringLiteral("progress-visible"), percent.has_value());
    return map;
}

void LauncherBadge::show(std::optional<int> percent)
{
    // The outer optional is empty until the first call, so even a first clearing gets past this
    // test.
    if (last_ && *last_ == percent)
        return;
    last_ = percent;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/tarvelo"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << appUri_ << properties(percent);
    bus.send(signal);
}
