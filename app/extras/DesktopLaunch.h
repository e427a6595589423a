#pragma once

#include "app/extras/DoubleClick.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QSocketNotifier;

// A double-click on an empty area of the desktop brings the main window back.
// On X11 a second connection to the display receives every raw button press
// (XInput2), counts double-clicks itself, and checks against the window
// manager's stacking list that the pointer is over the desktop window. A
// second look 0.6 s later makes sure the double-click opened nothing: the
// active window and the number of managed windows must not have changed.
class DesktopLaunch : public QObject
{
public:
    // One window as the hit test sees it.
    struct Window {
        QRect bounds;                 // in root-window pixels
        bool desktop = false;         // its type is the desktop's
        std::optional<double> alpha;  // its opacity, when it states one
    };
    // What the second look compares.
    struct Look {
        unsigned long active = 0;
        int windows = 0;
        bool operator==(const Look&) const = default;
    };

    static DesktopLaunch& shared();

    // What a recognised double-click does.
    std::function<void()> onTrigger;

    // Starts or stops watching according to the "DesktopLaunch" setting;
    // applying twice never watches twice.
    void apply();
    bool watching() const { return display_ != nullptr; }

    // Why the launch cannot work in this session (not X11, or the display
    // has no XInput2); nothing when it can.
    static std::optional<QString> unavailableReason();
    // Disables the menu item, with the reason as its tooltip, when the
    // launch cannot work here.
    static void describe(QAction* item);

    // Whether the topmost visible window under p is the desktop. The list goes
    // from the front to the back; a window with opacity 0 is passed over.
    static bool isDesktop(const std::vector<Window>& frontToBack, QPoint p);

    static constexpr int settleMs = 600;

private:
    DesktopLaunch() = default;
    void readEvents();
    void pressed(std::uint32_t time);
    void close();

    void* display_ = nullptr; // Display*
    int xiOpcode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    DoubleClick clicks_{400, 4};
};
