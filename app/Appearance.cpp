/*
 * Decides between the light and the dark palette and sets it on the application. Two inputs count:
 * the stored setting, read again at each call, and the desktop's preference, kept in
 * `systemIsDark`. watchSystem() feeds the second one from the portal over D-Bus, by one
 * asynchronous read and a change signal; both end in setSystemDark(), which calls apply() only
 * while the setting leaves the choice to the desktop.
 */
#include "app/Appearance.h"

#include "core/Settings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Starts as false, which is why the desktop counts as light until an answer comes.
bool systemIsDark = false;
bool dark = false;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
bool prefersDark(QVariant value)
{
    // Unwraps until something other than a variant is left, so the caller need not know how deep
    // the value sits.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is not a number converts to 0 and so counts as no preference.
    return value.toUInt() == 1; // 1 prefer dark, 2 prefer light, 0 no preference
}

// A QObject of its own, because a D-Bus signal is connected to a slot by name. As the class is
// defined in a .cpp file, its moc output has to be included at the end of it.
class PortalListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void changed(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        // The portal sends this signal for its other settings too, so namespace and key are both
        // checked.
        if (ns == appearanceNamespace && key == colorSchemeKey)
            Appearance::setSystemDark(prefersDark(value.variant()));
    }
};

} // namespace

namespace Appearance {

int stored()
{
    return Settings::getInt(QStringLiteral("Appearance"), 0);
}

QPalette lightPalette()
{
    // The style is created only to ask for its palette, which is returned by value, so the style
    // can go at once. If it can't be created, the default palette serves.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QPalette p = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xe6, 0xe6, 0xe6);
    const QColor button(0x3a, 0x3a, 0x3d), highlight(0x2f, 0x6f, 0xd0), disabled(0x80, 0x80, 0x84);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9e));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6a, 0xa8, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    // setColor without a group sets the colour for all groups, so the disabled colours must come
    // after the general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x54));
    return p;
}

void apply()
{
    const int value = stored();
    // 1 is light and 2 is dark whatever the desktop says; 0, or a stray value such as 7, follows
    // `systemIsDark`.
    dark = value == 2 || (value != 1 && systemIsDark);
    // A palette needs a QApplication; with a plain QCoreApplication, or none, only the flag is
    // updated.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
}

// Follows the same rule as apply() and must be changed together with it. It reads the setting
// itself, so it is right even before apply() has run.
bool isDark()
{
    const int value = stored();
    if (value == 1)
        return false;
    if (value == 2)
        return true;
    return systemIsDark;
}

bool systemDark()
{
    return systemIsDark;
}

void setSystemDark(bool isDarkNow)
{
    if (systemIsDark == isDarkNow)
        return;
    // Set before apply(), which reads it, and also under a fixed light or dark setting, so that a
    // later return to 0 finds the current preference.
    systemIsDark = isDarkNow;
    if (stored() != 1 && stored() != 2)
        apply();
}

void watchSystem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    static auto* listener = new PortalListener(qApp);
    // Subscribed before the value is asked for, so that a change made in between is not missed.
    bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), listener,
                SLOT(changed(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QVariant> reply = *w;
        // On an error, such as no portal on the bus, the last known preference stays.
        if (!reply.isError())
            setSystemDark(prefersDark(reply.value()));
        // The watcher is still sending its signal here, so it is deleted later, from the event
        // loop.
        w->deleteLater();
    });
}

} // namespace Appearance

#include "Appearance.moc"
