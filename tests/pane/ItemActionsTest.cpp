/*
 * Drives rename, new folder, delete, trash and open through the keys a user presses, then checks
 * the disk, the dialogs asked, the status line and what the desktop was told to open. Much of the
 * work ends later, through the event loop, so a test presses a key and then waits with afterLoad
 * or waitFor before it checks the outcome. Where the moment matters, a ScopedValue places a
 * function at a point inside the rename, removal or trash code, which lets the test change the
 * disk or hold the worker exactly there. Dialog answers must be queued before the key that raises
 * the question.
 */
#include "InteractionFixture.h"

#include "core/ArchiveFixture.h"
#include "core/ItemRename.h"
#include "core/Sys.h"
#include "core/SysError.h"
#include "core/TreeRemove.h"
#include "pane/ItemActions.h"
#include "pane/SizeLookup.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "platform/FileUrls.h"
#include "platform/Trash.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"

#include <QLineEdit>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <sys/stat.h>

namespace {

class ItemActionsTest : public Interaction {
protected:
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is gone.
    bool present(const std::string& relative) const
    {
        struct stat st {};
        return ::lstat(path(relative).c_str(), &st) == 0;
    }
    // Null while no rename is open, which is how tests tell that the editor has appeared or stayed
    // closed.
    QLineEdit* field() const { return pane->actions()->renameField(); }
    // Types into the open rename field and ends it with `end` (Return or Escape).
    void typeName(const QString& text, int end = Qt::Key_Return)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(field());
        QLineEdit* f = field();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key(end));
    }
    // Falls back to an empty request, so failure messages can call it even when no dialog was
    // raised.
    Platform::AlertRequest lastAlert() const { return dialogs->requests.empty() ? Platform::AlertRequest{} : dialogs->requests.back(); }
};

TEST_F(ItemActionsTest, RenameSelectsTheBaseNameAndAppliesTheTrimmedName)
{
    write("f/report.txt");
    mkdir("f/my.project");
    write("f/.profile");
    go(path("f"));
    struct Case {
        const char* name;
        const char* selected;
    };
    // A file's extension is left out of the selection, but the dot in a folder's name starts no
    // extension, and neither does a leading dot: those two names are selected whole.
    for (const Case& c : {Case{"report.txt", "report"}, Case{"my.project", "my.project"}, Case{".profile", ".profile"}}) {
        selectNames({c.name});
        key(Qt::Key_F2);
        ASSERT_TRUE(field()) << c.name;
        EXPECT_EQ(field()->selectedText(), QString::fromUtf8(c.selected)) << c.name;
        QTest::keyClick(field(), Qt::Key_Escape);
    }
    EXPECT_TRUE(present("f/report.txt"));

    selectNames({"report.txt"});
    key(Qt::Key_F2);
    afterLoad([&] { typeName(QStringLiteral("  zz final.txt  ")); });
    EXPECT_TRUE(present("f/zz final.txt"));
    EXPECT_FALSE(present("f/report.txt"));
    // The new name sorts to another row, so the selection and the cursor have to follow the item
    // and not keep the old row number.
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"zz final.txt"});
    EXPECT_EQ(pane->table()->cursorRow(), row("zz final.txt"));
    EXPECT_TRUE(dialogs->requests.empty());

    // Tab ends the rename like Return; no other row's editor opens.
    selectNames({"zz final.txt"});
    key(Qt::Key_F2);
    afterLoad([&] {
        field()->selectAll();
        QTest::keyClicks(field(), QStringLiteral("tabbed.txt"));
        QTest::keyClick(field(), Qt::Key_Tab);
    });
    EXPECT_TRUE(present("f/tabbed.txt"));
    EXPECT_FALSE(pane->table()->isEditing());

    struct Trim {
        const char* typed;
        const char* kept;
    };
    // Spaces and tabs go from both ends while inner ones stay; a newline is not trimmed, and a
    // name of tabs alone becomes empty.
    for (const Trim& t : {Trim{" \t a b \t", "a b"}, Trim{"x\n", "x\n"}, Trim{"\t\t", ""}})
        EXPECT_EQ(ItemActions::trimmedName(QString::fromUtf8(t.typed)), QString::fromUtf8(t.kept)) << t.typed;
}

TEST_F(ItemActionsTest, RenameRefusalsKeepTheOldName)
{
    struct Case {
        QString typed;
        const char* message; // empty: nothing said
        QString details;
    };
    const QString invalid = QStringLiteral("Un nom ne peut pas être « . » ou « .. », contenir « / » ou un caractère "
                                           "de contrôle, ni dépasser 255 octets.");
    // The first two cases end the rename quietly: three spaces trim to an empty name, and a.txt is
    // the name the item already has. 256 times "n" is 256 bytes, one over the limit of 255.
    const Case cases[] = {
        {QStringLiteral("   "), "", {}},
        {QStringLiteral("a.txt"), "", {}},
        {QStringLiteral("x/y"), "Nom invalide", invalid},
        {QStringLiteral("."), "Nom invalide", invalid},
        {QStringLiteral(".."), "Nom invalide", invalid},
        {QString(256, u'n'), "Nom invalide", invalid},
        {QStringLiteral("b.txt"), "Ce nom existe déjà", QStringLiteral("b.txt")},
    };
    for (const Case& c : cases) {
        dialogs->requests.clear();
        selectNames({"a.txt"});
        key(Qt::Key_F2);
        typeName(c.typed);
        // Silence can only be observed by waiting a while, hence 100 ms when no alert is expected;
        // when one is expected the wait ends as soon as it comes, within 3 s.
        waitFor([&] { return !dialogs->requests.empty(); }, std::string(c.message).empty() ? 100 : 3000);
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(dialogs->requests.empty()) << c.typed.toStdString();
        } else {
            ASSERT_EQ(dialogs->requests.size(), 1u) << c.typed.toStdString();
            EXPECT_EQ(lastAlert().message, QString::fromUtf8(c.message));
            EXPECT_EQ(lastAlert().details, c.details);
        }
        EXPECT_TRUE(present("f/a.txt")) << c.typed.toStdString();
        EXPECT_EQ(names().size(), 5u);
    }
    // ":" is an ordinary character of a Linux name, and a name of 255 bytes fits.
    for (const QString& name : {QStringLiteral("12:30 notes.txt"), QString(255, u'n')}) {
        dialogs->requests.clear();
        selectNames({"a.txt"});
        key(Qt::Key_F2);
        afterLoad([&] { typeName(name); });
        EXPECT_TRUE(present("f/" + name.toStdString())) << name.size();
        EXPECT_TRUE(dialogs->requests.empty());
        // Puts the old name back directly on disk and lists again, so the next round and the
        // Escape check below find a.txt.
        ASSERT_EQ(std::rename(path("f/" + name.toStdString()).c_str(), path("f/a.txt").c_str()), 0);
        go(path("f"));
    }
    // Escape changes nothing on disk.
    selectNames({"a.txt"});
    key(Qt::Key_F2);
    typeName(QStringLiteral("other.txt"), Qt::Key_Escape);
    // The condition is never true, so this is a plain pause that keeps events running and gives an
    // unwanted rename time to reach the disk.
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(present("f/a.txt"));
    EXPECT_FALSE(present("f/other.txt"));
}

TEST_F(ItemActionsTest, ARenameThatCouldNotPutTheItemBackSaysWhereItIs)
{
    // A change of letter case alone goes through a temporary name; here the
    // old name is taken before the item can go back (hard links stand for a
    // volume that ignores case): the alert names where the item is.
    write("g/report");
    ASSERT_EQ(::link(path("g/report").c_str(), path("g/REPORT").c_str()), 0);
    std::string between;
    // When this runs the item bears its temporary name, so `report` is free and the file written
    // here takes it. REPORT is held by the other hard link, so the item can neither go forward nor
    // back and keeps the temporary name, recorded in `between`.
    ScopedValue seam(ItemRename::betweenSteps, std::function<void(const std::string&)>([&](const std::string& at) {
                         between = Sys::lastComponent(at);
                         std::ofstream(path("g/report")) << "taken";
                     }));
    go(path("g"));
    selectNames({"report"});
    key(Qt::Key_F2);
    typeName(QStringLiteral("REPORT"));
    ASSERT_TRUE(waitFor([&] { return !dialogs->requests.empty(); }, 30000));
    ASSERT_FALSE(between.empty());
    EXPECT_TRUE(present("g/" + between));
    EXPECT_EQ(lastAlert().message, QStringLiteral("Ce nom existe déjà"));
    // The first line is the name that was wanted; the second gives the reason the old name could
    // not be taken back (EEXIST) and then the temporary name.
    EXPECT_EQ(lastAlert().details, QStringLiteral("REPORT\nIl n'a pas pu reprendre son nom (%1) : il s'appelle "
                                                  "maintenant %2")
                                       .arg(SysError::fromErrno(EEXIST).message, QString::fromStdString(between)));
}

TEST_F(ItemActionsTest, RenameHappensInTheItemsFolderEvenAfterThePaneMoved)
{
    selectNames({"c.txt"});
    key(Qt::Key_F2);
    typeName(QStringLiteral("moved-on.txt"));
    // Navigates without waiting for the rename, so its end may come when the pane already shows
    // `g`; the new name must still appear in `f`.
    go(path("g"));
    ASSERT_TRUE(waitFor([&] { return present("f/moved-on.txt"); }));
    EXPECT_FALSE(present("g/moved-on.txt"));
    EXPECT_FALSE(present("f/c.txt"));
}

TEST_F(ItemActionsTest, NewFolderTakesAFreeNameAndOpensItsRename)
{
    afterLoad([&] { key(Qt::Key_F7); });
    waitFor([&] { return field() != nullptr; });
    EXPECT_TRUE(present("f/Nouveau dossier"));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), QStringLiteral("Nouveau dossier"));
    // Escape keeps the folder under its default name, so the second F7 finds that name taken and
    // has to use " (2)".
    QTest::keyClick(field(), Qt::Key_Escape);
    afterLoad([&] { key(Qt::Key_F7); });
    EXPECT_TRUE(present("f/Nouveau dossier (2)"));
    ASSERT_TRUE(waitFor([&] { return field() != nullptr; }));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Nouveau dossier (2)"});
    // Return ends the rename and nothing else: the new folder is not opened.
    afterLoad([&] { typeName(QStringLiteral("Named")); });
    EXPECT_TRUE(present("f/Named"));
    // Leaves time for a stray effect of Return to show itself, before the path is checked to be
    // still `f`.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(pane->path(), path("f"));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Named"});
}

TEST_F(ItemActionsTest, ChangesAreRefusedOnTheHomeScreenAndInsideAnArchive)
{
    writeArchive(path("f/box.zip"), Kind::Zip, {file("inner.txt", "in")});
    go(path("f/box.zip"));
    const int before = beeps();
    key(Qt::Key_F7);
    EXPECT_EQ(beeps(), before + 1);
    EXPECT_EQ(pane->statusLabel()->fullText(), QStringLiteral("Archive en lecture seule : copiez (F5) pour extraire."));
    selectNames({"inner.txt"});
    key(Qt::Key_F8);
    key(Qt::Key_F2);
    // One beep for F7 above and one each for F8 and F2 make three; newFolder and paste on the home
    // screen below bring the total to five.
    EXPECT_EQ(beeps(), before + 3);
    EXPECT_FALSE(field());

    pane->navigate(FilePane::homePath, true);
    // Taken after the navigation, to show that a refusal on the home screen beeps but leaves the
    // status line alone, unlike the one in an archive.
    const QString homeStatus = pane->statusLabel()->fullText();
    pane->newFolder();
    pane->paste();
    EXPECT_EQ(beeps(), before + 5);
    EXPECT_EQ(pane->statusLabel()->fullText(), homeStatus);
    waitFor([] { return false; }, 50);
    EXPECT_FALSE(present("f/box.zip/Nouveau dossier"));
}

TEST_F(ItemActionsTest, PermanentDeleteAsksFirst)
{
    key(Qt::Key_F8);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(names().size(), 5u); // nothing selected: nothing deleted

    mkdir("f/d1/inner");
    write("f/d1/inner/x", "x");
    selectNames({"d1"});
    // The number is the position in the button list checked below: 1 is "Annuler", 0 is
    // "Supprimer".
    dialogs->answers.push_back({1, false});
    key(Qt::Key_F8, Qt::ShiftModifier);
    // No wait is needed: the question has been asked and answered by the time key() returns.
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Supprimer définitivement ?"));
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("« d1 » sera supprimé sans passer par la corbeille."));
    EXPECT_EQ(dialogs->requests[0].buttons, (QStringList{QStringLiteral("Supprimer"), QStringLiteral("Annuler")}));
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(present("f/d1/inner/x"));

    // d1 still holds inner/x, so this also covers the removal of a folder that is not empty.
    selectNames({"d1", "a.txt"});
    dialogs->answers.push_back({0, false});
    afterLoad([&] { key(Qt::Key_Delete, Qt::ShiftModifier); });
    // The earlier question is still in the list, so this one is at index 1. With more than one
    // item the text gives a count in place of a name.
    EXPECT_EQ(dialogs->requests[1].details, QStringLiteral("2 éléments sera supprimé sans passer par la corbeille."));
    // The pane may list the folder once between the two deletions: wait for
    // the listing without either.
    const std::vector<std::string> left{"d2", "b.txt", "c.txt"};
    EXPECT_TRUE(waitFor([&] { return names() == left; }, 30000));
    EXPECT_FALSE(present("f/d1"));
    EXPECT_FALSE(present("f/a.txt"));
    EXPECT_EQ(names(), left);
    // The cursor stays where the first deleted row was.
    EXPECT_EQ(pane->table()->cursorRow(), 0);
    // The fixture points XDG_DATA_HOME at `data`, so an item sent to the Trash by mistake would
    // show up here.
    EXPECT_FALSE(present("data/Trash/files/a.txt"));

    // The same item twelve times over is enough, since only the count appears in the text.
    FileItems twelve(12, pane->shown().front());
    EXPECT_EQ(ItemActions::deleteSubject(twelve), QStringLiteral("12 éléments"));
}

// The English question quotes the name the English way.
TEST_F(ItemActionsTest, ThePermanentDeleteQuestionQuotesInTheLanguageShown)
{
    ScopedLanguage english(true);
    selectNames({"d1"});
    dialogs->answers.push_back({1, false});
    key(Qt::Key_F8, Qt::ShiftModifier);
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("“d1” will be deleted without going to the Trash."));
    EXPECT_TRUE(present("f/d1"));
}

TEST_F(ItemActionsTest, TrashGoesOnWithTheOtherItemsAndNamesEachFailure)
{
    // The byte 0xFF occurs in no valid UTF-8 text, so a round trip through a decoded string would
    // not give this name back.
    const std::string odd = std::string("f/bad\xff") + "name";
    write(odd, "x");
    write("f/vanishing.txt", "v");
    go(path("f"));
    // The file is removed after it has been selected: the pane still lists it, and the delete
    // command meets an item that no longer exists.
    selectNames({"b.txt", "bad\xffname", "vanishing.txt"});
    ::unlink(path("f/vanishing.txt").c_str());
    afterLoad([&] { key(Qt::Key_F8); });
    ASSERT_TRUE(waitFor([&] { return !dialogs->requests.empty(); }));
    EXPECT_TRUE(present("data/Trash/files/b.txt"));
    EXPECT_FALSE(present("f/b.txt"));
    // A name that is not UTF-8 goes to the Trash unchanged, with its path recorded byte for byte.
    EXPECT_FALSE(present(odd));
    EXPECT_EQ(readFile(path("data/Trash/files/bad\xffname")), "x");
    const std::string info = readFile(path("data/Trash/info/bad\xffname.trashinfo"));
    EXPECT_NE(info.find("Path=" + FileUrls::uri(path(odd)).mid(7).toStdString() + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
    // The one item that could not go is named; the others went.
    EXPECT_EQ(lastAlert().message, QStringLiteral("Suppression impossible"));
    EXPECT_TRUE(lastAlert().details.startsWith(QStringLiteral("vanishing.txt : "))) << lastAlert().details.toStdString();
    // Each failure takes one line, so no newline means that only vanishing.txt failed.
    EXPECT_EQ(lastAlert().details.count(u'\n'), 0);
}

TEST_F(ItemActionsTest, TrashTakesANameThatIsNotUtf8OnAnotherVolume)
{
    struct stat shm {};
    struct stat here {};
    // Different device numbers mean different volumes, where a plain rename into the home Trash
    // cannot work. Without a second writable volume the test has nothing to show and is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root().c_str(), &here) != 0 || shm.st_dev == here.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable volume";
    ScratchDir elsewhere(QStringLiteral("/dev/shm/tarvelo-pane-trash-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const std::string folder = QFile::encodeName(elsewhere.path()).toStdString();
    // The scratch folder's random part keeps the name apart in the shared trash.
    const std::string name = folder.substr(folder.rfind('/') + 1) + "-caf\xe9";
    std::ofstream(folder + "/" + name) << "x";
    std::ofstream(folder + "/stays.txt") << "s";
    const std::string uid = std::to_string(::getuid());
    std::string trash = "/dev/shm/.Trash-" + uid;
    struct stat shared {};
    // Follows the FreeDesktop trash rules: a shared .Trash counts only if it is a real folder with
    // the sticky bit, and then holds one folder per user id; otherwise .Trash-<uid> is used. lstat
    // keeps a symbolic link from passing as the folder.
    if (::lstat("/dev/shm/.Trash", &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX))
        trash = "/dev/shm/.Trash/" + uid;
    // The trashed file and its .trashinfo lie outside the scratch folders, so they are removed
    // here; a destructor does it even when an ASSERT returns early.
    struct Leftovers {
        std::vector<std::string> paths;
        ~Leftovers()
        {
            for (const std::string& p : paths)
                ::unlink(p.c_str());
        }
    } leftovers{{trash + "/files/" + name, trash + "/info/" + name + ".trashinfo"}};

    go(folder);
    selectNames({name});
    afterLoad([&] { key(Qt::Key_F8); });
    ASSERT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"stays.txt"}; }));
    struct stat st {};
    EXPECT_NE(::lstat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(::lstat((trash + "/files/" + name).c_str(), &st), 0);
    EXPECT_TRUE(dialogs->requests.empty()) << lastAlert().details.toStdString();
}

TEST_F(ItemActionsTest, OpenFoldersArchivesAndFiles)
{
    // Return on the cursor file opens it with its default application.
    pane->table()->setCursorRow(row("a.txt"));
    key(Qt::Key_Return);
    ASSERT_EQ(desktop().opened.size(), 1u);
    EXPECT_EQ(FileUrls::path(desktop().opened[0]), path("f/a.txt"));

    // Several selected: the files open, the folder does not.
    selectNames({"d1", "b.txt", "c.txt"});
    key(Qt::Key_Return);
    // One file from before plus b.txt and c.txt make three; d1 adds nothing and the pane stays in
    // `f`.
    ASSERT_EQ(desktop().opened.size(), 3u);
    EXPECT_EQ(pane->path(), path("f"));

    writeArchive(path("f/box.zip"), Kind::Zip, {file("note.txt", "hello"), file("sub/deep.txt", "d")});
    go(path("f"));
    selectNames({"box.zip"});
    afterLoad([&] { key(Qt::Key_Return); }, path("f/box.zip"));
    EXPECT_EQ(pane->path(), path("f/box.zip"));
    // Only the top level is listed, folders before files; deep.txt lies inside `sub`.
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "note.txt"}));
    EXPECT_TRUE(pane->inArchive());

    // A member opens from an extracted copy, a new one each time.
    selectNames({"note.txt"});
    key(Qt::Key_Return);
    // Extraction ends later, so the count is waited for here, whereas a plain file above was
    // handed over within the key press. The two copies become entries 3 and 4 of `opened`.
    ASSERT_TRUE(waitFor([&] { return desktop().opened.size() == 4u; }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return desktop().opened.size() == 5u; }));
    const std::optional<std::string> first = FileUrls::path(desktop().opened[3]);
    const std::optional<std::string> second = FileUrls::path(desktop().opened[4]);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFile(*first), "hello");
    // The copy must not be written into the folder being browsed.
    EXPECT_EQ(first->find(path("f")), std::string::npos);
}

TEST_F(ItemActionsTest, ANestedArchiveIsBrowsedFromItsCopy)
{
    writeArchive(path("g/inner.zip"), Kind::Zip, {file("deep.txt", "d")});
    // The bytes of the finished inner.zip become a member of the tar; the copy in `g` serves only
    // to produce them.
    writeArchive(path("f/outer.tar"), Kind::Pax, {file("inner.zip", readFile(path("g/inner.zip")))});
    go(path("f/outer.tar"));
    selectNames({"inner.zip"});
    // Connected before the key press so that no listing is missed. The names are checked too,
    // since a listing alone could still be that of the outer archive.
    QSignalSpy spy(pane.get(), &FilePane::listingApplied);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0 && names() == std::vector<std::string>{"deep.txt"}; }));
    EXPECT_TRUE(pane->inArchive());
    // Inside the nested archive the path starts from the extracted copy, so it no longer contains
    // `f`.
    EXPECT_EQ(pane->path().find(path("f")), std::string::npos);
}

} // namespace

namespace {

TEST_F(ItemActionsTest, AFileNoApplicationOpensIsNamedInTheStatusLine)
{
    struct Case {
        bool english;
        const char* status;
    } cases[] = {
        {true, "No application can open “a.txt”"},
        {false, "Aucune application ne peut ouvrir « a.txt »"},
    };
    desktop().noApplication = true;
    for (const Case& c : cases) {
        // Set for one round only, so each message is built while its own language is in force.
        ScopedLanguage language(c.english);
        const int beeps = desktop().beeps;
        pane->table()->setCursorRow(row("a.txt"));
        key(Qt::Key_Return);
        EXPECT_EQ(pane->statusLabel()->fullText(), QString::fromUtf8(c.status));
        EXPECT_EQ(desktop().beeps, beeps + 1);
        // Nothing may be recorded as opened in either round, since the list is not cleared between
        // them.
        EXPECT_TRUE(desktop().opened.empty());
    }
}

// The application the desktop chose could not be started (its program is
// missing): the user hears it and reads why, in the language shown.
TEST_F(ItemActionsTest, AnApplicationThatFailsToStartIsSaidInTheStatusLine)
{
    struct Case {
        bool english;
        const char* status;
    } cases[] = {
        {true, "Could not open “a.txt”: Failed to execute child process “gedit” (No such file or directory)"},
        {false, "Impossible d'ouvrir « a.txt » : Failed to execute child process “gedit” (No such file or directory)"},
    };
    // The error text has a line break and the expected status a space in its place, because the
    // status line shows a single line.
    desktop().openFails = QStringLiteral("Failed to execute child process “gedit”\n(No such file or directory)");
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        const int beeps = desktop().beeps;
        pane->table()->setCursorRow(row("a.txt"));
        key(Qt::Key_Return);
        EXPECT_EQ(pane->statusLabel()->fullText(), QString::fromUtf8(c.status));
        EXPECT_EQ(desktop().beeps, beeps + 1);
    }
}

} // namespace

namespace {

TEST_F(ItemActionsTest, ADeleteOfManyItemsShowsItsProgressAndEscapeStopsIt)
{
    ScopedLanguage english(true);
    mkdir("many");
    // Enough files that Escape should arrive with work left to stop; it also makes the count long
    // enough to need the English thousands separator, "5,000".
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i)
        write("many/f" + std::to_string(i));
    go(path("many"));
    pane->table()->selectAll();
    dialogs->answers.push_back({0, false});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    // The line says what runs from the start; the worker cannot have ended yet,
    // since its end is handed over through the event loop.
    EXPECT_TRUE(pane->statusLabel()->fullText().startsWith(QStringLiteral("Deleting… ")))
        << pane->statusLabel()->fullText().toStdString();
    EXPECT_TRUE(pane->statusLabel()->fullText().endsWith(QStringLiteral(" of 5,000 — Esc stops")));
    // Sent before any event is processed, so the request to stop is in place before the end of the
    // work can be reported.
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !pane->actions()->deleting(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return pane->statusLabel()->fullText().startsWith(QStringLiteral("Deletion stopped: ")); }));
    EXPECT_TRUE(pane->statusLabel()->fullText().endsWith(QStringLiteral(" of 5,000 done")));
    // What was not deleted is still there, and listed.
    ASSERT_TRUE(waitFor([&] { return !names().empty(); }));
    EXPECT_TRUE(present("many/f" + std::to_string(count - 1)));
    EXPECT_TRUE(dialogs->requests.size() == 1u); // no failure alert: stopping is not a failure
}

// The shown folder and, beside it, another folder holding items of the same
// names: a swap of the first for a link to the second must never reach it.
class HeldFolderDelete : public ItemActionsTest {
protected:
    // Each file `in` holds the name of the folder it was made under, so its content tells which of
    // the two trees it belongs to even after the swap.
    void makeFolders()
    {
        for (const char* folder : {"s", "other"}) {
            mkdir(folder);
            for (const char* name : {"a", "b", "c"}) {
                mkdir(std::string(folder) + "/" + name);
                write(std::string(folder) + "/" + name + "/in", folder);
            }
        }
    }
    // `s` has to be moved away first, since a link cannot be created at a path that exists.
    // Afterwards the path leads to `other`, while the listed items sit in `s-moved`.
    void swap()
    {
        ::rename(path("s").c_str(), path("s-moved").c_str());
        ::symlink(path("other").c_str(), path("s").c_str());
    }
    // Needs the folders from makeFolders. Only the permanent delete asks a question, so an answer
    // is queued for that one alone; an unused answer would be left for a later dialog.
    void deleteAll(bool permanent)
    {
        go(path("s"));
        waitForListingOfS();
        selectNames({"a", "b", "c"});
        if (permanent)
            dialogs->answers.push_back({0, false});
        key(Qt::Key_Delete, permanent ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(waitFor([&] { return !pane->actions()->deleting(); }, 20000));
    }
    // Reads the contents and not just the names, so a file replaced by one from `s` would be
    // noticed as well.
    void expectOtherIntact()
    {
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(readFile(path(std::string("other/") + name + "/in")), "other") << name;
    }
    // Waits until the pane shows "s" as it is on disk now (a listing started
    // before, of the folder a previous round left there, may land after the
    // navigation's) and no re-listing is due.
    void waitForListingOfS()
    {
        ASSERT_TRUE(waitFor([&] {
            if (pane->path() != path("s") || pane->reloadPending() || pane->shown().size() != 3)
                return false;
            // Each round makes the same three names again, so names and count cannot tell an old
            // listing from the new one; the inode numbers are compared with the disk for that.
            for (const FileItemPtr& item : pane->shown()) {
                struct stat st {};
                if (::lstat(path("s/" + item->name).c_str(), &st) != 0 || uint64_t(st.st_ino) != item->ino)
                    return false;
            }
            return true;
        }, 30000)) << "the pane never showed the folder as it stands";
    }
};

TEST_F(HeldFolderDelete, TheItemsLeaveTheFolderShownEvenWhenItIsSwappedForALinkPartWay)
{
    for (const bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "delete" : "trash");
        makeFolders();
        // Shared by both hooks: whichever path the round takes, the swap happens once, just before
        // the first item goes, and later calls leave the folders alone.
        int calls = 0;
        ScopedValue removing(TreeRemove::beforeRemove, [&](const std::string&) {
            if (++calls == 1)
                swap();
        });
        ScopedValue trashing(Platform::Trash::beforeRename, [&](const std::string&) {
            if (++calls == 1)
                swap();
        });
        deleteAll(permanent);
        // Without a call the swap would never have taken place and the checks below would prove
        // nothing.
        EXPECT_EQ(calls > 0, true);
        expectOtherIntact();
        for (const char* name : {"a", "b", "c"}) {
            // The items are gone from the folder that was moved, so the work followed the folder
            // itself and not its path. Only the trash round may leave them in the Trash.
            EXPECT_FALSE(present(std::string("s-moved/") + name)) << name;
            EXPECT_EQ(present(std::string("data/Trash/files/") + name), !permanent) << name;
        }
        // The permanent delete raises its question and nothing more; the trash round raises no
        // dialog at all.
        EXPECT_TRUE(dialogs->requests.size() == (permanent ? 1u : 0u)) << lastAlert().details.toStdString();
        ::unlink(path("s").c_str());
        // The link was unlinked first, which leaves its target alone. Both trees and the Trash are
        // then cleared so that the next round starts with the same names free.
        std::filesystem::remove_all(path("s-moved"));
        std::filesystem::remove_all(path("other"));
        std::filesystem::remove_all(path("data/Trash"));
        dialogs->requests.clear();
    }
}

TEST_F(HeldFolderDelete, ItemsReplacedSinceTheListingAreNamedAndLeftAlone)
{
    ScopedLanguage english(true);
    for (const bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "delete" : "trash");
        makeFolders();
        go(path("s"));
        waitForListingOfS();
        // After the listing, before the command: no event is handled in
        // between, so the watcher cannot list the swapped folder first.
        swap();
        // Selects by the listing in memory, which still describes the items now in `s-moved`,
        // while the path `s` already leads to items of the same names in `other`.
        selectNames({"a", "b", "c"});
        if (permanent)
            dialogs->answers.push_back({0, false});
        key(Qt::Key_Delete, permanent ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(waitFor([&] { return !pane->actions()->deleting(); }, 20000));
        expectOtherIntact();
        // Neither tree may lose anything: the items behind the path are not the ones listed, and
        // the listed ones are no longer at that path.
        for (const char* name : {"a", "b", "c"})
            EXPECT_TRUE(present(std::string("s-moved/") + name + "/in")) << name;
        // In the permanent round the question is the first request, so the wait looks at the text
        // of the last one instead of checking that a request exists.
        ASSERT_TRUE(waitFor([&] { return lastAlert().message == QStringLiteral("Couldn't delete"); }));
        const QStringList lines = lastAlert().details.split(u'\n');
        ASSERT_EQ(lines.size(), 3) << lastAlert().details.toStdString();
        for (const QString& line : lines)
            EXPECT_TRUE(line.contains(QStringLiteral(" : Replaced by another item"))) << line.toStdString();
        ::unlink(path("s").c_str());
        std::filesystem::remove_all(path("s-moved"));
        std::filesystem::remove_all(path("other"));
        dialogs->requests.clear();
    }
}

TEST_F(ItemActionsTest, EscapeStopsTheDeleteOfOneBigFolderWithinIt)
{
    ScopedLanguage english(true);
    mkdir("big");
    // The 300 files are written elsewhere and then moved as one folder into the place of d1, which
    // is still empty and so can be removed with rmdir.
    for (int i = 0; i < 300; ++i)
        write("big/f" + std::to_string(i));
    ::rmdir(path("f/d1").c_str());
    ::rename(path("big").c_str(), path("f/d1").c_str());
    go(path("f"));
    selectNames({"d1"});
    // The worker stops at its 51st removal (the folder's own first try, then
    // 49 files) and waits there until Escape has been pressed.
    std::atomic<bool> reached{false};
    std::atomic<bool> escaped{false};
    int calls = 0;
    // Call 1 is the folder's own try and calls 2 to 50 are 49 files. Call 51 is held here, before
    // the 50th file goes; once let go, that file is still removed and the stop takes effect after
    // it.
    ScopedValue gate(TreeRemove::beforeRemove, [&](const std::string&) {
        if (++calls != 51)
            return;
        reached = true;
        reached.notify_all();
        escaped.wait(false);
    });
    // However the test ends, the worker is let go.
    struct Release {
        std::atomic<bool>& flag;
        ~Release()
        {
            flag = true;
            flag.notify_all();
        }
    } release{escaped};
    dialogs->answers.push_back({0, false});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    // The first pair counts the selected items, here the single folder; the bracket counts what
    // has been removed inside it as well.
    EXPECT_EQ(pane->statusLabel()->fullText(),
              QStringLiteral("Deleting… 0 of 1 (0 file or folder deleted) — Esc stops"));
    ASSERT_TRUE(waitFor([&] { return reached.load(); }, 20000));
    // The order matters: Escape is handled within key(), so the stop is already requested when the
    // worker is let go. The other way round it could remove more than 50 files.
    key(Qt::Key_Escape);
    escaped = true;
    escaped.notify_all();
    ASSERT_TRUE(waitFor([&] { return !pane->actions()->deleting(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return pane->statusLabel()->fullText().startsWith(QStringLiteral("Deletion stopped: ")); }))
        << pane->statusLabel()->fullText().toStdString() << " / " << calls;
    // The folder itself is not finished, so 0 of 1 items are done although 50 files are gone.
    EXPECT_TRUE(pane->statusLabel()->fullText().contains(QStringLiteral("0 of 1 done (50 files and folders deleted)")))
        << pane->statusLabel()->fullText().toStdString();
    int left = 0;
    for (int i = 0; i < 300; ++i)
        left += present("f/d1/f" + std::to_string(i));
    // 300 files less the 50 removed.
    EXPECT_EQ(left, 250);
    EXPECT_TRUE(dialogs->requests.size() == 1u); // stopping is not a failure
}

// Long folder-size walks run on threads of their own: a size computation never
// takes a thread of the shared pool, where the user's own actions run.
TEST_F(ItemActionsTest, FolderSizeWalksLeaveTheSharedPoolFree)
{
    // Waits for work left in the pool, so that a thread seen after F3 could only come from the
    // size walk.
    Background::pool()->waitForDone();
    ASSERT_EQ(Background::pool()->activeThreadCount(), 0);
    key(Qt::Key_F3);
    // Read straight after the key press, when a walk handed to the shared pool would count as
    // active.
    EXPECT_EQ(Background::pool()->activeThreadCount(), 0);
    // Shows that the walk did run, and lets the one of d1 finish before the fixture is taken down.
    ASSERT_TRUE(waitFor([&] { return SizeLookup::get(path("f/d1")) && SizeLookup::get(path("f/d1"))->complete; }));
}

} // namespace
