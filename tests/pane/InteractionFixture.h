/*
 * Sets up two panes under one host and lets a test act on them as a user would, with key and mouse
 * events sent straight to the table. The base fixture's SetUp has to run first, because the
 * scratch paths, the options and `pane` come from it, and its TearDown runs last. Helpers that
 * take a row or a name work from the pane's current listing, so a test lists the folder again
 * after writing to it.
 */
#pragma once

#include "PaneFixture.h"
#include "TestHost.h"

#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "support/ScopedServices.h"
#include "transfer/TransferQueue.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// A host whose transfer queue is real but paused, so the jobs a pane asks for
// stay in the list where the test reads them.
class QueueHost : public TestHost {
public:
    QueueHost() { queue.setPaused(true); }
    // This body runs before the members are destroyed, so the queue is stopped while it still
    // exists.
    ~QueueHost() override { queue.stop(); }
    TransferQueue* transferQueue() override { return &queue; }
    TransferQueue queue;
};

// Two panes side by side under one host, dialogs answered by the test, and a
// Trash of the test's own (XDG_DATA_HOME inside the scratch folder).
class Interaction : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        // Read before the variable is overwritten below; TearDown puts this value back.
        previousData_ = qgetenv("XDG_DATA_HOME");
        mkdir("data");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(path("data")));
        other = std::make_unique<FilePane>(options);
        other->resize(800, 600);
        host.current = {pane.get(), other.get()};
        pane->setHost(&host);
        other->setHost(&host);
        host.setActive(pane.get());
        // `f` ends up with five items (d1, d2, a.txt, b.txt, c.txt), the 5 that tests compare
        // names().size() with; `g` stays empty.
        mkdir("f");
        mkdir("f/d1");
        mkdir("f/d2");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write(std::string("f/") + name, name);
        mkdir("g");
        go(path("f"));
        pane->show();
        // The result of the wait is dropped, so a window that does not become active in time does
        // not fail the setup here.
        pane->activateWindow();
        (void)QTest::qWaitForWindowActive(pane.get());
        pane->table()->setFocus();
    }
    void TearDown() override
    {
        other->shutdown();
        other.reset();
        // An unset variable and an empty one both read back as empty, so both end up unset.
        if (previousData_.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousData_);
        PaneFixture::TearDown();
    }

    // sendEvent delivers at once: the table's handler has returned when key() returns. No key
    // release is sent.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(pane->table(), &press);
    }
    void goOther(const std::string& target)
    {
        ASSERT_TRUE(listedAfter(other.get(), FilePane::resolve(target), [&] { other->navigate(target, true); }, 30000));
    }
    // Gives -1 for a name that is not listed.
    int row(const std::string& name) const
    {
        for (int r = 0; r < int(pane->shown().size()); ++r)
            if (pane->shown()[size_t(r)]->name == name)
                return r;
        return -1;
    }
    // A point inside a row's cell of a column, in viewport coordinates.
    QPoint cell(int r, int column = PaneModel::Name, int dx = 30) const
    {
        return {pane->table()->columnViewportPosition(column) + dx,
                pane->table()->rowViewportPosition(r) + pane->table()->rowHeight(r) / 2};
    }
    QPoint belowRows() const
    {
        const int last = int(pane->shown().size()) - 1;
        return {100, pane->table()->rowViewportPosition(last) + pane->table()->rowHeight(last) + 40};
    }
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* viewport = pane->table()->viewport();
        // A move counts as a drag with the left button held, whatever `button` is; a release
        // leaves nothing held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                      : type == QEvent::MouseMove       ? Qt::MouseButtons(Qt::LeftButton)
                                                                         : Qt::MouseButtons(button);
        QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, mods);
        QApplication::sendEvent(viewport, &event);
    }
    // Replaces the selection with whole rows, and leaves out the names it is not given.
    void selectNames(const std::vector<std::string>& wanted)
    {
        QItemSelection selection;
        for (const std::string& name : wanted) {
            const int r = row(name);
            selection.select(pane->model()->index(r, 0), pane->model()->index(r, PaneModel::ColumnCount - 1));
        }
        pane->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    std::vector<TransferJobPtr> jobs() const { return host.queue.jobs(); }

    QueueHost host;
    std::unique_ptr<FilePane> other;
    ScriptedDialogs dialogs;

private:
    QByteArray previousData_;
};
