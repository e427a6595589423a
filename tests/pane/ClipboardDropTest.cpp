/*
 * Exercises what a file pane puts on the clipboard, what a paste makes of clipboard contents, and
 * what a drag over the list turns into. Two panes share the work: keys sent to the first one copy
 * or cut, keys sent to the other one paste, and the jobs this queues are read back through jobs()
 * for their kind, sources and destination. A pending cut shows in two places, the marker formats
 * on the clipboard and the cut token in the options, so both are reset before a test starts. The
 * drag tests build on the same fixture and send Qt drag events straight to the list's viewport.
 */
#include "InteractionFixture.h"
#include "support/ScopedState.h"

#include "core/ArchiveFixture.h"
#include "core/Sys.h"
#include "pane/ItemActions.h"
#include "pane/ArchiveView.h"
#include "pane/PaneClipboard.h"
#include "pane/PaneDrop.h"
#include "platform/DropCursors.h"
#include "platform/FileUrls.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <sys/stat.h>

namespace {

// Adds keys for the second pane and raw access to the clipboard. The clipboard belongs to the
// application and outlives a single test, so nothing here may count on finding it in a given state
// without SetUp().
class ClipboardDrop : public Interaction {
protected:
    void SetUp() override
    {
        // The base goes first because the next line already reaches through options, which this
        // class does not create.
        Interaction::SetUp();
        // Token and clipboard are cleared together: a cut left over from an earlier test could
        // turn a first paste into a move.
        options->setCutToken(std::nullopt);
        QApplication::clipboard()->clear();
    }
    // Sends the press directly to the other pane's table, so the test needs no change of focus.
    // sendEvent() is synchronous: the handler has run when this returns.
    void otherKey(int k, Qt::KeyboardModifiers mods)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(other->table(), &press);
    }
    // A format that is absent and one that is present but empty both give an empty array, so a
    // test that must tell them apart cannot use this.
    QByteArray clip(const char* type) const
    {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? data->data(QString::fromLatin1(type)) : QByteArray();
    }
    void setClipboard(const std::function<void(QMimeData&)>& fill)
    {
        // Allocated on the heap and not deleted here: the clipboard takes ownership in
        // setMimeData(). It is filled before it is handed over, so the contents change in one
        // step.
        auto* data = new QMimeData;
        fill(*data);
        QApplication::clipboard()->setMimeData(data);
    }
    bool present(const std::string& relative) const
    {
        struct stat st {};
        // lstat() and not stat(): a symbolic link counts as present even when its target is
        // missing.
        return ::lstat(path(relative).c_str(), &st) == 0;
    }
};

TEST_F(ClipboardDrop, CopyWritesUriListAndBothFileManagerMarkers)
{
    selectNames({"a.txt", "b.txt"});
    key(Qt::Key_C, Qt::ControlModifier);
    const QByteArray a = FileUrls::uri(path("f/a.txt"));
    const QByteArray b = FileUrls::uri(path("f/b.txt"));
    // The two formats hold the same URIs but frame them differently. The URI list ends both lines
    // with CRLF, the last one included; the GNOME format starts with the verb and puts a bare LF
    // between entries, with none at the end.
    EXPECT_EQ(clip("text/uri-list"), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(clip("x-special/gnome-copied-files"), "copy\n" + a + "\n" + b);
    EXPECT_EQ(clip("application/x-kde-cutselection"), "0");
    EXPECT_FALSE(options->cutToken());

    // The selection has not changed, so this rewrites the clipboard for the same two files, now
    // marked as cut in both marker formats and backed by a token.
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(clip("x-special/gnome-copied-files").startsWith("cut\n"));
    EXPECT_EQ(clip("application/x-kde-cutselection"), "1");
    // Stops the test here without a token, since the last check needs a pending cut that can
    // survive.
    ASSERT_TRUE(options->cutToken());

    // Nothing selected: the clipboard and the pending cut stay.
    pane->table()->clearSelection();
    const QByteArray before = clip("text/uri-list");
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clip("text/uri-list"), before);
    EXPECT_TRUE(options->cutToken());
}

TEST_F(ClipboardDrop, CutPastesAsAMoveOnceThenAsACopy)
{
    goOther(path("g"));
    selectNames({"a.txt", "c.txt"});
    key(Qt::Key_X, Qt::ControlModifier);
    // The first paste uses up the cut. The second finds the same files still on the clipboard but
    // no cut, so the queue reads move, then copy.
    otherKey(Qt::Key_V, Qt::ControlModifier);
    otherKey(Qt::Key_V, Qt::ControlModifier);
    const std::vector<TransferJobPtr> queued = jobs();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->kind, JobKind::move);
    EXPECT_EQ(queued[1]->kind, JobKind::copy);
    EXPECT_EQ(queued[0]->sources, (std::vector<std::string>{path("f/a.txt"), path("f/c.txt")}));
    EXPECT_EQ(queued[0]->destDir, path("g"));
    EXPECT_FALSE(options->cutToken());

    // A cut followed by a copy of other files pastes as a copy.
    key(Qt::Key_X, Qt::ControlModifier);
    // The copy must replace the cut just made as a whole: the third job takes neither its kind nor
    // its sources.
    selectNames({"b.txt"});
    key(Qt::Key_C, Qt::ControlModifier);
    otherKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(jobs().size(), 3u);
    EXPECT_EQ(jobs()[2]->kind, JobKind::copy);
    EXPECT_EQ(jobs()[2]->sources, std::vector<std::string>{path("f/b.txt")});
}

TEST_F(ClipboardDrop, OtherFileManagersCutsAndCopiesPasteHere)
{
    goOther(path("g"));
    const QByteArray a = FileUrls::uri(path("f/a.txt"));
    // Each case fills the clipboard as another program would, then pastes twice; first and second
    // are the kinds expected of the two jobs. No token is set along the way, so a cut has to be
    // recognised from the markers alone.
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        JobKind first;
        JobKind second;
    };
    const Case cases[] = {
        {"gnome cut", [&](QMimeData& d) { d.setData("x-special/gnome-copied-files", "cut\n" + a); }, JobKind::move, JobKind::copy},
        {"gnome copy", [&](QMimeData& d) { d.setData("x-special/gnome-copied-files", "copy\n" + a); }, JobKind::copy, JobKind::copy},
        {"kde cut", [&](QMimeData& d) {
             // KDE keeps the cut flag apart from the list of files, so both formats have to be set
             // for this to read as a cut.
             d.setData("text/uri-list", a + "\r\n");
             d.setData("application/x-kde-cutselection", "1");
         }, JobKind::move, JobKind::copy},
        {"plain uri list", [&](QMimeData& d) { d.setData("text/uri-list", "# comment\r\n" + a + "\r\nhttp://x/y\r\n"); }, JobKind::copy, JobKind::copy},
    };
    // Jobs pile up over the cases, so seen is the index of the current case's first job. In the
    // third case it is 4: six jobs are expected, and numbers 4 and 5 are looked at.
    size_t seen = 0;
    for (const Case& c : cases) {
        setClipboard(c.fill);
        otherKey(Qt::Key_V, Qt::ControlModifier);
        otherKey(Qt::Key_V, Qt::ControlModifier);
        const std::vector<TransferJobPtr> queued = jobs();
        ASSERT_EQ(queued.size(), seen + 2) << c.name;
        EXPECT_EQ(queued[seen]->kind, c.first) << c.name;
        EXPECT_EQ(queued[seen + 1]->kind, c.second) << c.name;
        // For the plain list this also shows the filtering: of its three lines, the comment and
        // the http address are dropped and one file is left.
        EXPECT_EQ(queued[seen]->sources, std::vector<std::string>{path("f/a.txt")}) << c.name;
        seen += 2;
    }
}

TEST_F(ClipboardDrop, NamesThatAreNotUtf8SurviveTheClipboard)
{
    // The byte E9 followed by a space is not valid UTF-8, and 01 is a control character. The space
    // also ends the hex escape; a letter from a to f in its place would be read as part of the
    // number.
    const std::string odd = "f/caf\xe9 \x01.txt";
    write(odd, "x");
    // The folder is opened again after the write so that the new name is listed and can be
    // selected.
    go(path("f"));
    goOther(path("g"));
    selectNames({"caf\xe9 \x01.txt"});
    key(Qt::Key_C, Qt::ControlModifier);
    // The encoding works byte by byte: E9, 20 and 01 become %E9, %20 and %01. A detour through
    // Unicode text would lose the E9, and the paste below would then name another file.
    EXPECT_TRUE(clip("text/uri-list").contains("caf%E9%20%01.txt"));
    otherKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->sources, std::vector<std::string>{path(odd)});
}

TEST_F(ClipboardDrop, TextAndImagesBecomeNewFilesThatNeverReplaceOthers)
{
    setClipboard([](QMimeData& d) { d.setText(QStringLiteral("hello")); });
    afterLoad([&] { key(Qt::Key_V, Qt::ControlModifier); });
    EXPECT_EQ(readFile(path("f/Nouveau texte.txt")), "hello");
    // The pasted file comes up selected with its name open for editing. Escape closes the field
    // and keeps the name, so the next paste starts from the list again.
    ASSERT_TRUE(waitFor([&] { return pane->actions() && pane->table()->isEditing(); }));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Nouveau texte.txt"});
    QTest::keyClick(pane->actions()->renameField(), Qt::Key_Escape);
    // A link in the way is never written through.
    ASSERT_EQ(::symlink(path("g/target").c_str(), path("f/Nouveau texte (2).txt").c_str()), 0);
    afterLoad([&] { key(Qt::Key_V, Qt::ControlModifier); });
    // The first file holds the plain name and the link holds (2), so the text lands in (3). The
    // link dangles: a test for a free name that follows links would take (2) as free, and the
    // write would create g/target.
    EXPECT_EQ(readFile(path("f/Nouveau texte (3).txt")), "hello");
    EXPECT_FALSE(present("g/target"));
    ASSERT_TRUE(waitFor([&] { return pane->actions()->renameField() != nullptr; }));
    QTest::keyClick(pane->actions()->renameField(), Qt::Key_Escape);

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    setClipboard([&](QMimeData& d) { d.setImageData(image); });
    afterLoad([&] { key(Qt::Key_V, Qt::ControlModifier); });
    const std::string jpeg = readFile(path("f/Image.jpg"));
    // Checked first so that a missing or cut-off file stops the test before its leading bytes are
    // compared.
    ASSERT_GE(jpeg.size(), 3u);
    // A JPEG file starts with the bytes FF D8 FF, so this looks at the real contents and not just
    // at the name's extension.
    EXPECT_EQ(jpeg.substr(0, 3), std::string("\xff\xd8\xff"));
    ASSERT_TRUE(waitFor([&] { return pane->actions()->renameField() != nullptr; }));
    QTest::keyClick(pane->actions()->renameField(), Qt::Key_Escape);

    // An empty string and no image: a beep and nothing written.
    setClipboard([](QMimeData& d) { d.setText(QString()); });
    const int before = beeps();
    const size_t count = names().size();
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(beeps(), before + 1);
    // The condition stays false, so this is a plain pause: a file written late would get the time
    // to appear before the names are counted.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(names().size(), count);
}

TEST_F(ClipboardDrop, AFailedPasteRemovesOnlyTheFileItMade)
{
    // The write fails after the folder was swapped for a link to another folder
    // that holds a file of the same name: that file must stay.
    mkdir("s");
    mkdir("other");
    write("other/Nouveau texte.txt", "theirs");
    go(path("s"));
    // The hook swaps the folder and returns true to make the write fail. From then on the path
    // s/Nouveau texte.txt leads to the file in other, while the one just made sits in s-moved. A
    // clean-up that went by the path would delete the wrong file.
    ScopedValue failing(PaneClipboard::failWrite, [this](const std::string&) {
        ::rename(path("s").c_str(), path("s-moved").c_str());
        ::symlink(path("other").c_str(), path("s").c_str());
        return true;
    });
    setClipboard([](QMimeData& d) { d.setText(QStringLiteral("hello")); });
    const int before = beeps();
    key(Qt::Key_V, Qt::ControlModifier);
    // The failure is reported after the key press has returned. The beep is the sign that it was
    // dealt with, and both files can be checked from there on.
    ASSERT_TRUE(waitFor([&] { return beeps() == before + 1; }));
    EXPECT_EQ(readFile(path("other/Nouveau texte.txt")), "theirs");
    EXPECT_FALSE(present("s-moved/Nouveau texte.txt")) << "the file made is removed";
}

TEST_F(ClipboardDrop, PasteIsRefusedOnTheHomeScreenAndInAnArchive)
{
    // A real file is copied first, so a refusal below comes from the destination and not from an
    // empty clipboard.
    selectNames({"a.txt"});
    key(Qt::Key_C, Qt::ControlModifier);
    writeArchive(path("g/box.zip"), Kind::Zip, {file("x.txt", "x")});
    goOther(path("g/box.zip"));
    const int before = beeps();
    otherKey(Qt::Key_V, Qt::ControlModifier);
    other->navigate(FilePane::homePath, true);
    // Calls paste() itself, so on the home screen the refusal has to come from there and not from
    // the handling of the key.
    other->paste();
    EXPECT_EQ(beeps(), before + 2);
    EXPECT_TRUE(jobs().empty());
}

TEST_F(ClipboardDrop, CopyOrCutInsideAnArchiveGivesExtractedCopies)
{
    writeArchive(path("g/box.zip"), Kind::Zip, {file("one.txt", "1"), file("two.txt", "2")});
    go(path("g/box.zip"));
    selectNames({"one.txt", "two.txt"});
    // Stands for a cut still pending from before. It must be gone at the end, although Ctrl+X
    // inside an archive puts a plain copy on the clipboard.
    options->setCutToken(7);
    key(Qt::Key_X, Qt::ControlModifier);
    // The extracted files reach the clipboard some time after the key press. SetUp() left it
    // empty, so a list with something in it means they are there.
    ASSERT_TRUE(waitFor([&] { return !clip("text/uri-list").isEmpty(); }));
    const std::vector<std::string> paths = FileUrls::fromUriList(clip("text/uri-list"));
    ASSERT_EQ(paths.size(), 2u);
    // Both files lie in one folder, so comparing the paths compares the names: one.txt comes
    // before two.txt, which is what the fixed indexes below rely on.
    EXPECT_LT(paths[0], paths[1]);
    EXPECT_EQ(readFile(paths[0]), "1");
    EXPECT_EQ(Sys::lastComponent(paths[1]), "two.txt");
    EXPECT_EQ(Sys::parent(paths[0]), Sys::parent(paths[1]));
    EXPECT_FALSE(options->cutToken());
    EXPECT_TRUE(clip("x-special/gnome-copied-files").startsWith("copy\n"));
}

// ---- Drops

class Drops : public ClipboardDrop {
protected:
    // Sends a drag that enters, waits for the devices, moves and optionally drops.
    bool dragTo(const std::vector<std::string>& paths, const QPoint& at, Qt::DropActions offered,
                Qt::KeyboardModifiers mods, bool dropIt)
    {
        QMimeData data;
        // filesData() returns an object that the caller deletes. Its URI list is copied into a
        // local one, so the drag carries that format alone, without the file manager markers, and
        // the data outlives the events that point to it.
        QMimeData* files = PaneClipboard::filesData(paths, std::nullopt);
        data.setData(QStringLiteral("text/uri-list"), files->data(QStringLiteral("text/uri-list")));
        delete files;
        QWidget* viewport = pane->table()->viewport();
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, mods);
        QApplication::sendEvent(viewport, &enter);
        // A pause that gives the background reading of the devices time to finish. Until they are
        // known a drag counts as a copy, so without it the tests that expect a move would fail.
        waitFor([] { return false; }, 60);
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, mods);
        QApplication::sendEvent(viewport, &move);
        const bool accepted = move.isAccepted();
        if (dropIt) {
            QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, mods);
            QApplication::sendEvent(viewport, &drop);
        } else {
            // Ends the hover when nothing is dropped, so that the next drag starts afresh.
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
        }
        lastAction = move.dropAction();
        return accepted;
    }
    // The action the pane settled on for the last move event. dragTo() returns only whether the
    // event was accepted, so tests read the kind of drop from here.
    Qt::DropAction lastAction = Qt::IgnoreAction;
};

TEST_F(Drops, ADropGoesIntoTheFolderRowOrThePanesFolder)
{
    // Rows can be dragged out at all: Qt starts no drag from rows without the flag.
    EXPECT_TRUE(pane->model()->flags(pane->model()->index(row("a.txt"), PaneModel::Size)) & Qt::ItemIsDragEnabled);
    write("g/x.txt");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    EXPECT_TRUE(dragTo({path("g/x.txt")}, cell(row("d1")), both, Qt::NoModifier, true));
    // a.txt is a file and cannot take the drop, so it goes to the folder the pane shows: f, where
    // the row of d1 gave f/d1.
    EXPECT_TRUE(dragTo({path("g/x.txt")}, cell(row("a.txt")), both, Qt::NoModifier, true));
    const std::vector<TransferJobPtr> queued = jobs();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->destDir, path("f/d1"));
    EXPECT_EQ(queued[1]->destDir, path("f"));
    // Same volume, a source that offers moves: a move.
    EXPECT_EQ(queued[0]->kind, JobKind::move);
    EXPECT_EQ(queued[0]->sources, std::vector<std::string>{path("g/x.txt")});
}

TEST_F(Drops, TheDeviceRuleAltAndTheSourcesOfferDecideTheKind)
{
    write("g/x.txt");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // Both drops stay on one volume, where a move would be the rule. The first copies because its
    // source offers nothing else, the second because Alt is held.
    EXPECT_TRUE(dragTo({path("g/x.txt")}, belowRows(), Qt::CopyAction, Qt::NoModifier, true));
    EXPECT_TRUE(dragTo({path("g/x.txt")}, belowRows(), both, Qt::AltModifier, true));
    ASSERT_EQ(jobs().size(), 2u);
    EXPECT_EQ(jobs()[0]->kind, JobKind::copy);
    EXPECT_EQ(jobs()[1]->kind, JobKind::copy);

    struct Rule {
        bool forced;
        std::optional<uint64_t> source;
        std::optional<uint64_t> target;
        JobKind kind;
    };
    // A move needs all three: not forced to copy, both devices known, and both the same. So
    // (false, 1, 1) moves, (false, 1, 2) copies, and a device that is not known copies as well.
    for (const Rule& r : {Rule{false, 1, 1, JobKind::move}, Rule{false, 1, 2, JobKind::copy},
                          Rule{true, 1, 1, JobKind::copy}, Rule{false, std::nullopt, 1, JobKind::copy},
                          Rule{false, 1, std::nullopt, JobKind::copy}})
        EXPECT_EQ(PaneDrop::kindFor(r.forced, r.source, r.target), r.kind);

    // Another volume copies.
    struct stat shm {};
    struct stat here {};
    // Runs only where /dev/shm exists and lies on another device than the test folder; elsewhere
    // this part is skipped without a failure.
    if (::stat("/dev/shm", &shm) == 0 && ::stat(root().c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tarvelo-drop-XXXXXX"));
        const std::string source = elsewhere.path().toStdString() + "/y.txt";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is dragged.
        std::ofstream(source) << "y";
        EXPECT_TRUE(dragTo({source}, belowRows(), both, Qt::NoModifier, true));
        ASSERT_EQ(jobs().size(), 3u);
        EXPECT_EQ(jobs()[2]->kind, JobKind::copy);
    }
}

TEST_F(Drops, MovesThatChangeNothingAndDropsOnAnArchiveAreRefused)
{
    // The first four drags leave without dropping: they look at acceptance and at the proposed
    // action, and must queue nothing.
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // Items of the shown folder dropped on its empty space.
    EXPECT_FALSE(dragTo({path("f/a.txt"), path("f/b.txt")}, belowRows(), both, Qt::NoModifier, false));
    // With Alt: a copy.
    EXPECT_TRUE(dragTo({path("f/a.txt")}, belowRows(), both, Qt::AltModifier, false));
    EXPECT_EQ(lastAction, Qt::CopyAction);
    // A folder onto its own row.
    EXPECT_FALSE(dragTo({path("f/d1")}, cell(row("d1")), both, Qt::NoModifier, false));
    // Into the other folder row: a move.
    EXPECT_TRUE(dragTo({path("f/d1")}, cell(row("d2")), both, Qt::NoModifier, false));
    EXPECT_EQ(lastAction, Qt::MoveAction);
    EXPECT_TRUE(jobs().empty());

    writeArchive(path("g/box.zip"), Kind::Zip, {file("x.txt", "x")});
    go(path("g/box.zip"));
    // Here the drop is really sent, to show that an archive queues no job even when the event
    // reaches the list.
    EXPECT_FALSE(dragTo({path("f/a.txt")}, belowRows(), both, Qt::NoModifier, true));
    EXPECT_TRUE(jobs().empty());
}

// A key sent with Ctrl leaves the application believing Ctrl is down, and a
// pointer resting over the list would then show every drop as a copy; the
// fixture lets go of the keys its test pressed.
TEST_F(Drops, ModifiersATestPressedAreLetGoAtTheEndOfItsScope)
{
    // A modifier left down by an earlier test would spoil the checks below, so the test stops here
    // in that case.
    ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
    {
        ScopedKeyboardModifiers held;
        selectNames({"a.txt"});
        key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        // Shows that the keys do stay down inside the scope. Without this, the last check would
        // also pass if nothing had been held.
        EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
}

TEST_F(Drops, ThePointerShowsWhatTheDropWouldDoAndFollowsAltAndCtrl)
{
    write("g/x.txt");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // The events are sent by hand and not through dragTo(), because this test has to look before
    // the devices are known and keep the hover open while keys change.
    QMimeData data;
    QMimeData* files = PaneClipboard::filesData({path("g/x.txt")}, std::nullopt);
    data.setData(QStringLiteral("text/uri-list"), files->data(QStringLiteral("text/uri-list")));
    delete files;
    QWidget* viewport = pane->table()->viewport();
    const QPoint at = belowRows();
    QDragEnterEvent enter(at, both, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, both, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The devices are read in the background: a copy until they are known, then
    // the same volume's move, without the mouse moving again.
    EXPECT_EQ(pane->drop()->shownKind(), JobKind::copy);
    ASSERT_TRUE(waitFor([&] { return pane->drop()->shownKind() == JobKind::move; }));
    // During a drag the pointer is the application's override pointer.
    QGuiApplication::setOverrideCursor(QCursor(Qt::DragCopyCursor));
    // Copies of a pixmap share its cache key, so equal keys mean the same picture without
    // comparing pixels. This needs dropCursor() to hand out the same pixmap on repeated calls.
    auto pointerShows = [](bool moving) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->pixmap().cacheKey() == Platform::dropCursor(moving).cacheKey();
    };
    // Alt or Ctrl pressed and released without a move of the mouse, as the
    // keyboard sends them to the focused list.
    for (auto [key, mod] : {std::pair{Qt::Key_Control, Qt::ControlModifier}, std::pair{Qt::Key_Alt, Qt::AltModifier}}) {
        QKeyEvent press(QEvent::KeyPress, key, mod);
        QApplication::sendEvent(pane->table(), &press);
        EXPECT_EQ(pane->drop()->shownKind(), JobKind::copy) << key;
        EXPECT_TRUE(pointerShows(false)) << key;
        // The release carries no modifier, as the key is no longer held; the kind must then fall
        // back to the move.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(pane->table(), &release);
        EXPECT_EQ(pane->drop()->shownKind(), JobKind::move) << key;
        EXPECT_TRUE(pointerShows(true)) << key;
    }
    // Override pointers form a stack in Qt, so the one set above has to be taken off or it would
    // stay for the tests that follow.
    QGuiApplication::restoreOverrideCursor();

    // A drop with Ctrl held copies, as with Alt.
    QDropEvent drop(QPointF(at), both, &data, Qt::LeftButton, Qt::ControlModifier);
    // The last release left the move showing and no new key press was sent, so the copy has to
    // come from the modifiers of the drop event itself.
    QApplication::sendEvent(viewport, &drop);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->kind, JobKind::copy);
    EXPECT_FALSE(pane->drop()->shownKind()); // the hover is over
}

} // namespace
