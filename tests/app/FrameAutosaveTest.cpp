/*
 * Changes a live main window the way a user would and checks that its geometry and the divider
 * between its sides reach the settings while it is still open. The stored bytes are polled,
 * because saving follows the change with some delay. A separate splitter then restores the stored
 * state, which shows that it is usable and not merely equal.
 */
#include "support/EventWait.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/ShellSettings.h"
#include "core/Settings.h"

#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

TEST(FrameAutosave, FrameAndDividersAreStoredAsTheyChange)
{
    // Clearing these keys makes the window start from its defaults. They are cleared again at the
    // end for the frame and divider, so later tests do not inherit them.
    for (const char* key : {"LeftTabs", "RightTabs", "Panes", "TarveloMain", "TarveloPanes"})
        Settings::set(QString::fromLatin1(key), QVariant());
    MainController c;
    ASSERT_TRUE(waitForEvents([&] { return c.tabsRestored(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window()));

    c.window()->resize(1010, 690);
    EXPECT_TRUE(waitForEvents(
        [&] { return ShellSettings::restoreState(QStringLiteral("TarveloMain")) == c.window()->saveGeometry(); }, 3000));

    // A drag of the divider between the sides, as the mouse does it.
    QSplitter* split = c.panesSplit();
    // Handle 1 lies between the first and second widgets; handle 0 exists in a QSplitter but is
    // always hidden.
    QWidget* handle = split->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip - QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip - QPoint(150, 0));
    const QList<int> sizes = split->sizes();
    // This proves that the drag took effect. From equal halves, moving 150 to the left makes the
    // sides differ by about 300.
    ASSERT_GT(std::abs(sizes[0] - sizes[1]), 100);
    EXPECT_TRUE(waitForEvents(
        [&] { return ShellSettings::restoreState(QStringLiteral("TarveloPanes")) == split->saveState(); }, 3000));
    // Stored without any quit: a new window reads them back.
    QSplitter probe(Qt::Horizontal);
    // The saved state holds one size per widget, so the probe needs two children and the same
    // overall size for its sizes to match exactly.
    probe.addWidget(new QWidget);
    probe.addWidget(new QWidget);
    probe.resize(split->size());
    ASSERT_TRUE(probe.restoreState(ShellSettings::restoreState(QStringLiteral("TarveloPanes"))));
    EXPECT_EQ(probe.sizes(), sizes);
    for (const char* key : {"TarveloMain", "TarveloPanes"})
        Settings::set(QString::fromLatin1(key), QVariant());
}
