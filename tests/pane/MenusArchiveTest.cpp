/*
 * Drives the pane's row menu, its header menu and the archive commands by firing entries through
 * their visible French titles, then checks what the fixtures recorded: desktop calls, jobs,
 * dialogs, clipboard, host transfers and files on disk. A row menu is built afresh from the
 * selection for each look or trigger, so a test selects first and fires afterwards. The second
 * fixture builds on the first and adds a wait for the end of an extraction, which finishes after
 * the trigger. Work that ends later is awaited before its results are read.
 */
#include "InteractionFixture.h"

#include "core/ArchiveFixture.h"
#include "core/ArchiveUnpack.h"
#include "core/Sys.h"
#include "support/ScopedState.h"
#include "pane/ArchiveView.h"
#include "pane/ItemActions.h"
#include "pane/PaneMenus.h"
#include "pane/StatusLabel.h"
#include "platform/FileUrls.h"

#include <QClipboard>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <sys/stat.h>

namespace {

// Adds menu helpers to the interaction fixture and replaces the application lookup, so that "Open
// With" does not depend on what the machine has installed.
class Menus : public Interaction {
protected:
    void SetUp() override
    {
        Interaction::SetUp();
        // The count is read when the lookup runs, not when it is installed, so a test may change
        // appCount after SetUp and see it in the next menu. With a count of 2 the result is
        // app0.desktop titled "App & 0" and app1.desktop titled "App & 1".
        PaneMenus::apps = [this](const std::string& p) {
            askedApps.push_back(p);
            std::vector<OpenWith::App> out;
            for (int i = 0; i < appCount; ++i)
                out.push_back({QStringLiteral("app%1.desktop").arg(i), QStringLiteral("App & %1").arg(i), {}});
            return out;
        };
    }
    // The entries' titles; separators as "-", a submenu as its title followed by ">".
    QStringList titles(QMenu* menu) const
    {
        QStringList out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-")
                                          : action->text() + (action->menu() ? QStringLiteral(">") : QString()));
        return out;
    }
    // The entry that carries this data (an application's id, a column's name).
    static QAction* carrying(QMenu* menu, const QString& data)
    {
        // Compares the attached data, not the title, so it works for entries whose text is escaped
        // or translated. Returns null when nothing matches; callers check that before using the
        // entry.
        for (QAction* action : menu->actions())
            if (action->data() == QVariant(data))
                return action;
        return nullptr;
    }
    static QStringList carried(QMenu* menu)
    {
        // Keeps one string per action, empty for an action without data, so comparing the result
        // with a full list also catches extra or misplaced entries.
        QStringList out;
        for (QAction* action : menu->actions())
            out << action->data().toString();
        return out;
    }
    QStringList rowTitles()
    {
        // The caller owns the menu that rowMenu() returns, so it is held in a unique_ptr and goes
        // away once its titles are copied.
        std::unique_ptr<QMenu> menu(pane->menus()->rowMenu());
        return titles(menu.get());
    }
    // Triggers the row-menu entry with this title.
    void trigger(const QString& title)
    {
        // The menu lives just for this call. Anything a command does later must therefore not lean
        // on the menu or its actions.
        std::unique_ptr<QMenu> menu(pane->menus()->rowMenu());
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                // Returns straight after the first match: the command may change the pane, and the
                // loop must not go on over its actions.
                action->trigger();
                return;
            }
        // Records a failure without stopping the test, so a missing title shows up by name next to
        // whatever fails after it.
        ADD_FAILURE() << "no entry " << title.toStdString();
    }
    // The private folder an unfinished Extract Here of `name` left in `folder`.
    std::string privateFolderIn(const std::string& folder, const std::string& name) const
    {
        // Only the two ends of the name are matched, as the part between them is not known to the
        // test. For the archive name "cut" this finds an entry that starts with the prefix and
        // ends with "-cut".
        const std::string prefix = ArchiveUnpack::kPrivatePrefix;
        for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
            const std::string found = entry.path().filename().string();
            if (found.starts_with(prefix) && found.ends_with("-" + name))
                return found;
        }
        // An empty string means no such folder; tests use it both ways, to prove that one was left
        // and that none was.
        return {};
    }
    bool present(const std::string& relative) const
    {
        // lstat does not follow links, so a link counts as present even when its target is gone.
        // The test that swaps a folder for a link relies on this.
        struct stat st {};
        return ::lstat(path(relative).c_str(), &st) == 0;
    }

    int appCount = 2;
    // Paths handed to the application lookup, in call order.
    std::vector<std::string> askedApps;
    // Initialised while the fixture is constructed, before SetUp installs its lambda, so the value
    // it keeps is the real lookup. The lambda captures this fixture and must not outlive it.
    ScopedValue<decltype(PaneMenus::apps)> realApps{PaneMenus::apps}; // given back after each test
};

const QString reveal = QStringLiteral("Afficher dans le gestionnaire de fichiers");

TEST_F(Menus, EmptySpaceGivesTheFolderEntries)
{
    // The list is compared whole, so a new, renamed or reordered entry in this menu has to be
    // changed here too.
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("Nouveau dossier"), QStringLiteral("Coller"), QStringLiteral("-"),
                                        QStringLiteral("Actualiser"), QStringLiteral("Ouvrir un terminal ici"), reveal}));
    trigger(QStringLiteral("Ouvrir un terminal ici"));
    trigger(reveal);
    EXPECT_EQ(desktop().terminalFolders, std::vector<std::string>{path("f")});
    // With nothing selected, the reveal entry opens the shown folder itself. That is why the
    // result is looked for in opened and not in revealed.
    ASSERT_EQ(desktop().opened.size(), 1u);
    EXPECT_EQ(FileUrls::path(desktop().opened[0]), path("f"));
}

TEST_F(Menus, EntriesFollowTheSelection)
{
    struct Case {
        std::vector<std::string> selected;
        QStringList expected;
    };
    // The block shared by the menus below, whatever is selected; each case adds its own head and
    // tail around it.
    const QStringList middle{QStringLiteral("Lire les informations"), QStringLiteral("-"), QStringLiteral("Copier"),
                             QStringLiteral("Couper"),  QStringLiteral("Coller"), QStringLiteral("Copier le chemin"),
                             QStringLiteral("-"), QStringLiteral("Renommer"), QStringLiteral("Mettre à la corbeille")};
    const QString open = QStringLiteral("Ouvrir");
    const QString sizes = QStringLiteral("Calculer les tailles");
    const QString sums = QStringLiteral("Sommes de contrôle MD5 / SHA-256…");
    // One file offers "Open With" and one folder offers the other pane; a selection of two offers
    // neither. The tail depends on what is in the selection: a folder brings the sizes entry, a
    // file brings the checksums, and the mixed pair d1 and a.txt brings both, sizes first.
    const Case cases[] = {
        {{"a.txt"}, QStringList{open, QStringLiteral("Ouvrir avec>"), reveal} + middle + QStringList{sums}},
        {{"d1"}, QStringList{open, QStringLiteral("Ouvrir dans l'autre panneau"), reveal} + middle + QStringList{sizes}},
        {{"d1", "d2"}, QStringList{open, reveal} + middle + QStringList{sizes}},
        {{"a.txt", "b.txt"}, QStringList{open, reveal} + middle + QStringList{sums}},
        {{"d1", "a.txt"}, QStringList{open, reveal} + middle + QStringList{sizes, sums}},
    };
    for (const Case& c : cases) {
        selectNames(c.selected);
        // The message names the case by its first item and the number of further ones, for example
        // "d1 +1" for the two folders.
        EXPECT_EQ(rowTitles(), c.expected) << c.selected.front() << " +" << c.selected.size() - 1;
    }
    // No application: no "Open With".
    appCount = 0;
    // The menu is built after the count drops to zero, so the lookup now returns an empty list and
    // the submenu must be left out.
    selectNames({"a.txt"});
    EXPECT_FALSE(rowTitles().contains(QStringLiteral("Ouvrir avec>")));
}

TEST_F(Menus, OpenWithListsTheApplicationsAndOpensTheSelection)
{
    // More than the 15 that the submenu may show, so that the cut is exercised.
    appCount = 20;
    selectNames({"a.txt"});
    // Held for the rest of the test because the submenu and its actions are reached through it.
    std::unique_ptr<QMenu> menu(pane->menus()->rowMenu());
    QMenu* sub = nullptr;
    for (QAction* action : menu->actions())
        if (action->menu())
            sub = action->menu();
    ASSERT_TRUE(sub);
    // Building one menu asks for applications once, with the full path of the selected file.
    EXPECT_EQ(askedApps, std::vector<std::string>{path("f/a.txt")});
    // At most 15, in the order given; names from outside keep their "&".
    QStringList first15;
    for (int i = 0; i < 15; ++i)
        first15 << QStringLiteral("app%1.desktop").arg(i);
    EXPECT_EQ(carried(sub), first15);
    QAction* app0 = carrying(sub, QStringLiteral("app0.desktop"));
    QAction* app1 = carrying(sub, QStringLiteral("app1.desktop"));
    ASSERT_TRUE(app0 && app1);
    // Qt reads a single "&" in an action's text as a shortcut marker, so it must be doubled to be
    // shown: "App & 0" becomes "App && 0".
    EXPECT_EQ(app0->text(), QStringLiteral("App && 0"));
    // Fires the second application, not the first, so a command that ignored which entry was
    // chosen would fail here.
    app1->trigger();
    ASSERT_EQ(desktop().openedWith.size(), 1u);
    EXPECT_EQ(desktop().openedWith[0].first, QStringLiteral("app1.desktop"));
    EXPECT_EQ(desktop().openedWith[0].second, std::vector<std::string>{path("f/a.txt")});
}

TEST_F(Menus, OtherPaneInfoCopyPathAndReveal)
{
    goOther(path("g"));
    selectNames({"d2"});
    // The loading is awaited on the other pane, since that is the one that has to show d2.
    ASSERT_TRUE(listedAfter(other.get(), path("f/d2"), [&] { trigger(QStringLiteral("Ouvrir dans l'autre panneau")); },
                            30000));
    EXPECT_EQ(other->path(), path("f/d2"));
    // Opening a folder over there must not move the focus away from the pane where the menu was
    // used.
    EXPECT_EQ(host.active, pane.get());

    // With a single side the same side's pane is the other one.
    host.current = {pane.get()};
    // Now the wait is on this pane, which has to load the folder itself.
    afterLoad([&] { trigger(QStringLiteral("Ouvrir dans l'autre panneau")); }, path("f/d2"));
    EXPECT_EQ(pane->path(), path("f/d2"));
    // The previous step left this pane in d2, so it goes back to the folder that holds the files
    // selected next.
    go(path("f"));

    selectNames({"a.txt", "c.txt"});
    trigger(QStringLiteral("Copier le chemin"));
    // Several paths are joined by a newline, with none after the last one.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(path("f/a.txt") + "\n" + path("f/c.txt")));
    trigger(QStringLiteral("Lire les informations"));
    trigger(reveal);
    // The outer list has one element: both files go to the desktop in a single call, not in one
    // call per file.
    EXPECT_EQ(desktop().properties, (std::vector<std::vector<std::string>>{{path("f/a.txt"), path("f/c.txt")}}));
    EXPECT_EQ(desktop().revealed, (std::vector<std::vector<std::string>>{{path("f/a.txt"), path("f/c.txt")}}));

    // A name that is not UTF-8 is copied byte for byte.
    write("f/raw\xff", "x");
    // Lists the folder again so that the file just written has a row to select.
    go(path("f"));
    selectNames({"raw\xff"});
    trigger(QStringLiteral("Copier le chemin"));
    // The byte 0xff cannot occur in UTF-8, so a trip through QString would replace it. The raw
    // clipboard data is compared instead of text().
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).toStdString(), path("f/raw\xff"));
}

TEST_F(Menus, EveryEntryRunsItsCommand)
{
    goOther(path("g"));
    // Reads one clipboard format as bytes and gives an empty array when the clipboard has no data
    // at all.
    auto clip = [](const char* type) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? data->data(QString::fromLatin1(type)) : QByteArray();
    };

    selectNames({"a.txt"});
    trigger(QStringLiteral("Ouvrir"));
    ASSERT_EQ(desktop().opened.size(), 1u);
    EXPECT_EQ(FileUrls::path(desktop().opened[0]), path("f/a.txt"));

    trigger(QStringLiteral("Copier"));
    EXPECT_EQ(FileUrls::fromUriList(clip("text/uri-list")), std::vector<std::string>{path("f/a.txt")});
    // Copy and cut both fill the clipboard; the cut token tells them apart, so a plain copy must
    // leave it unset.
    EXPECT_FALSE(options->cutToken());
    selectNames({"a.txt", "b.txt"});
    trigger(QStringLiteral("Couper"));
    EXPECT_TRUE(options->cutToken());
    // Pasting in the other pane after a cut must queue a move of both files, which the job's kind
    // and sources show.
    other->paste();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->kind, JobKind::move);
    EXPECT_EQ(jobs()[0]->sources, (std::vector<std::string>{path("f/a.txt"), path("f/b.txt")}));

    selectNames({"c.txt"});
    trigger(QStringLiteral("Copier"));
    trigger(QStringLiteral("Coller"));
    ASSERT_EQ(jobs().size(), 2u);
    // Pasting where the file already is still queues a job, with the shown folder as its
    // destination.
    EXPECT_EQ(jobs()[1]->destDir, path("f"));

    trigger(QStringLiteral("Renommer"));
    ASSERT_TRUE(pane->actions()->renameField());
    // Escape abandons the edit, so c.txt keeps its name and is still there for the trash step.
    QTest::keyClick(pane->actions()->renameField(), Qt::Key_Escape);

    afterLoad([&] { trigger(QStringLiteral("Mettre à la corbeille")); });
    EXPECT_FALSE(present("f/c.txt"));
    // Under the freedesktop.org trash layout the file itself goes into Trash/files; with no name
    // clash it keeps its own.
    EXPECT_TRUE(present("data/Trash/files/c.txt"));

    selectNames({"d1"});
    // Checked before the trigger, so that the token seen afterwards can only come from the
    // command.
    EXPECT_FALSE(pane->sizeToken());
    trigger(QStringLiteral("Calculer les tailles"));
    EXPECT_TRUE(pane->sizeToken());

    // The checksum window drops folders and says so when nothing is left.
    pane->menus()->ctxChecksum();
    ASSERT_TRUE(waitFor([&] { return !dialogs->requests.empty(); }));
    EXPECT_EQ(dialogs->requests.back().message, QStringLiteral("Sommes de contrôle"));

    // Without a selection.
    pane->table()->clearSelection();
    afterLoad([&] { trigger(QStringLiteral("Nouveau dossier")); });
    EXPECT_TRUE(present("f/Nouveau dossier"));
    // The rename field may open after the listing has loaded, so it is awaited before Escape is
    // sent to it.
    ASSERT_TRUE(waitFor([&] { return pane->actions()->renameField() != nullptr; }));
    QTest::keyClick(pane->actions()->renameField(), Qt::Key_Escape);
    pane->table()->clearSelection();
    // Written behind the pane's back, so that the refresh has something new to find.
    write("f/late.txt");
    afterLoad([&] { trigger(QStringLiteral("Actualiser")); });
    const std::vector<std::string> listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), std::string("late.txt")), listed.end());
}

TEST_F(Menus, MenusAreRebuiltAtEveryOpening)
{
    selectNames({"d1"});
    const QStringList folder = rowTitles();
    selectNames({"a.txt"});
    const QStringList file = rowTitles();
    EXPECT_FALSE(file.contains(QStringLiteral("Ouvrir dans l'autre panneau")));
    EXPECT_NE(folder, file);
    selectNames({"d1"});
    // Going back to d1 must give the first list again, with nothing carried over from the file's
    // menu in between.
    EXPECT_EQ(rowTitles(), folder);
}

TEST_F(Menus, HeaderMenuListsEveryColumnButTheNameInOrder)
{
    QHeaderView* header = pane->table()->horizontalHeader();
    // moveSection() takes visual positions, hence the visualIndex() call. Moving the type column
    // to position 1 makes it first in the expected list and proves that the menu follows the order
    // on screen, not the order of the model.
    header->moveSection(header->visualIndex(PaneModel::Kind), 1);
    std::unique_ptr<QMenu> menu(pane->menus()->headerMenu());
    QStringList names;
    QList<bool> checks;
    for (QAction* action : menu->actions()) {
        names << action->text();
        checks << action->isChecked();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Type"), QStringLiteral("Taille"), QStringLiteral("Modifié"),
                                  QStringLiteral("Détails média"), QStringLiteral("Checksum")}));
    // A tick stands for a visible column; the media details and the checksum start hidden.
    EXPECT_EQ(checks, (QList<bool>{true, true, true, false, false}));
    QAction* media = carrying(menu.get(), PaneModel::identifier(PaneModel::Media));
    ASSERT_TRUE(media);
    media->trigger();
    // Triggering an unticked entry shows its column at once, so nothing is awaited.
    EXPECT_FALSE(pane->table()->isColumnHidden(PaneModel::Media));
}

TEST_F(Menus, InsideAnArchiveMembersActThroughExtractedCopies)
{
    writeArchive(path("g/box.zip"), Kind::Zip, {file("doc.txt", "doc"), file("sub/x.txt", "x")});
    go(path("g/box.zip"));
    selectNames({"doc.txt"});
    const QStringList titlesIn = rowTitles();
    // Members offer neither checksums nor a local extraction; the last entry is the one that sends
    // them to the other pane.
    EXPECT_FALSE(titlesIn.contains(QStringLiteral("Sommes de contrôle MD5 / SHA-256…")));
    EXPECT_FALSE(titlesIn.contains(QStringLiteral("Extraire ici")));
    ASSERT_GE(titlesIn.size(), 2);
    EXPECT_EQ(titlesIn.mid(titlesIn.size() - 2), (QStringList{QStringLiteral("-"), QStringLiteral("Extraire vers l'autre panneau")}));

    trigger(reveal);
    // The member has to be extracted before the desktop can be given a real file, so the call
    // arrives later.
    ASSERT_TRUE(waitFor([&] { return desktop().revealed.size() == 1; }));
    const std::string copy = desktop().revealed[0].at(0);
    EXPECT_EQ(Sys::lastComponent(copy), "doc.txt");
    // The path handed out must not lie under the archive's own path, where other programs could
    // not open it. The copy keeps the member's name and content.
    EXPECT_EQ(copy.find(path("g/box.zip")), std::string::npos);
    EXPECT_EQ(readFile(copy), "doc");

    {
        std::unique_ptr<QMenu> menu(pane->menus()->rowMenu());
        for (QAction* action : menu->actions())
            if (action->menu())
                if (QAction* app = carrying(action->menu(), QStringLiteral("app0.desktop")))
                    app->trigger();
    }
    ASSERT_TRUE(waitFor([&] { return desktop().openedWith.size() == 1; }));
    EXPECT_EQ(Sys::lastComponent(desktop().openedWith[0].second.at(0)), "doc.txt");
    EXPECT_EQ(desktop().openedWith[0].second[0].find(path("g/box.zip")), std::string::npos);

    // Folder commands use the archive file.
    pane->table()->clearSelection();
    trigger(QStringLiteral("Ouvrir un terminal ici"));
    trigger(reveal);
    // The second reveal adds to the one recorded for doc.txt, so two are awaited, and the archive
    // is found at index 1.
    ASSERT_TRUE(waitFor([&] { return desktop().terminalFolders.size() == 1 && desktop().revealed.size() == 2; }));
    // A terminal needs a real folder, so it gets the one that holds the archive, while reveal
    // points at the archive file.
    EXPECT_EQ(desktop().terminalFolders[0], path("g"));
    EXPECT_EQ(desktop().revealed[1], std::vector<std::string>{path("g/box.zip")});

    // Extract to the other pane asks the host for a copy.
    selectNames({"doc.txt"});
    trigger(QStringLiteral("Extraire vers l'autre panneau"));
    // The pane hands the transfer to the host instead of extracting the member itself.
    ASSERT_EQ(host.transfers.size(), 1u);
    EXPECT_EQ(host.transfers[0].first, JobKind::copy);
}

// ---- Whole archives

class Extract : public Menus {
protected:
    void extractAndWait(const QString& entry)
    {
        bool ended = false;
        // Installed before the entry is fired, so that an extraction that ends quickly is not
        // missed. It refers to the local flag, which dies with this call.
        pane->archiveView()->onExtracted = [&] { ended = true; };
        trigger(entry);
        ASSERT_TRUE(waitFor([&] { return ended; }));
        pane->archiveView()->onExtracted = nullptr;
    }
};

TEST_F(Extract, ExtractHereMakesANewFolderNamedAfterTheArchive)
{
    // Takes the name that photos.zip would want, so its content must go to "photos (2)" and leave
    // this folder alone.
    mkdir("f/photos");
    writeArchive(path("f/photos.zip"), Kind::Zip, {file("p1.jpg", "1"), file("p2.jpg", "2")});
    writeArchive(path("f/backup.tar.gz"), Kind::TarGz, {file("d/e/f.txt", "deep")});
    go(path("f"));
    selectNames({"photos.zip"});
    const QStringList titles = rowTitles();
    EXPECT_EQ(titles.mid(titles.size() - 3), (QStringList{QStringLiteral("-"), QStringLiteral("Extraire vers l'autre panneau"),
                                                         QStringLiteral("Extraire ici")}));
    extractAndWait(QStringLiteral("Extraire ici"));
    EXPECT_EQ(readFile(path("f/photos (2)/p2.jpg")), "2");
    selectNames({"backup.tar.gz"});
    extractAndWait(QStringLiteral("Extraire ici"));
    // Both suffixes of backup.tar.gz are dropped for the folder name, and the nested folders
    // inside are made as well.
    EXPECT_EQ(readFile(path("f/backup/d/e/f.txt")), "deep");
    EXPECT_TRUE(dialogs->requests.empty());

    struct Name {
        const char* archive;
        const char* folder;
    };
    // Compound suffixes are dropped whole for gz, xz and bz2, whatever their case: X.TAR.XZ gives
    // "X". With .tar.zst just the last part goes, so logs.tar.zst gives "logs.tar".
    for (const Name& n : {Name{"photos.zip", "photos"}, Name{"backup.tar.gz", "backup"}, Name{"data.tgz", "data"},
                          Name{"logs.tar.zst", "logs.tar"}, Name{"X.TAR.XZ", "X"}, Name{"a.tar.bz2", "a"}})
        EXPECT_EQ(ArchiveView::folderNameFor(std::string("/x/") + n.archive), n.folder) << n.archive;
}

TEST_F(Extract, ExtractHereFillsTheFolderItMadeEvenWhenALinkTakesItsPlace)
{
    // Once the new folder is made, another program puts a link to another
    // folder in its place: the members must still land in the folder made.
    mkdir("f");
    mkdir("elsewhere");
    write("elsewhere/p1.jpg", "theirs");
    writeArchive(path("f/photos.zip"), Kind::Zip, {file("p1.jpg", "1"), file("sub/p2.jpg", "2")});
    // The hook runs with the path of the new folder, before members are written. It moves that
    // folder to f/moved and leaves a link to elsewhere under the old path, so code that opened the
    // path again would write into elsewhere.
    ScopedValue swap(ArchiveUnpack::beforeExtracting, [this](const std::string& target) {
        ::rename(target.c_str(), path("f/moved").c_str());
        ::symlink(path("elsewhere").c_str(), target.c_str());
    });
    go(path("f"));
    selectNames({"photos.zip"});
    extractAndWait(QStringLiteral("Extraire ici"));
    // A file of the same name waits behind the link; its unchanged text shows that p1.jpg was not
    // written through it.
    EXPECT_EQ(readFile(path("elsewhere/p1.jpg")), "theirs");
    EXPECT_FALSE(present("elsewhere/sub"));
    EXPECT_EQ(readFile(path("f/moved/p1.jpg")), "1");
    EXPECT_EQ(readFile(path("f/moved/sub/p2.jpg")), "2");
    // The archive's name never goes to the link left in the folder's place.
    EXPECT_FALSE(present("f/photos"));
    // The members were written, yet the user is still told, because the folder could not be given
    // its final name.
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].details,
              QStringLiteral("Le nouveau dossier a été déplacé ou remplacé avant de recevoir son nom."));
}

TEST_F(Extract, AnUnreadableArchiveSaysSoAndMakesNoFolder)
{
    // Starts with the zip signature but has no valid content after it, so the failure comes from
    // reading the archive, not from an unknown file type.
    write("f/broken.zip", "PK\x03\x04 this is not really a zip file at all");
    go(path("f"));
    selectNames({"broken.zip"});
    // The end is reported for a failed extraction too; without that this wait would time out.
    extractAndWait(QStringLiteral("Extraire ici"));
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Extraction impossible"));
    EXPECT_FALSE(dialogs->requests[0].details.isEmpty());
    EXPECT_FALSE(present("f/broken"));
}

TEST_F(Extract, ADamagedArchiveUnpacksWhatCanBeReadAndNamesTheRest)
{
    std::vector<Member> members;
    // Counting from 10 to 49 gives 40 members whose names have the same length, so they also sort
    // in the order they were written.
    for (int i = 10; i < 50; ++i)
        members.push_back(file("d/m" + std::to_string(i) + ".txt", std::string(4096, 'x')));
    writeArchive(path("f/full.tar"), Kind::Pax, members);
    const std::string bytes = readFile(path("f/full.tar"));
    // Keeps half of the bytes plus 100, so the early members such as m10 are whole and the archive
    // stops among the later ones.
    write("f/cut.tar", bytes.substr(0, bytes.size() / 2 + 100));
    go(path("f"));
    selectNames({"cut.tar"});
    extractAndWait(QStringLiteral("Extraire ici"));
    // What could be read stays under the private name: nothing unfinished
    // sits under the archive's.
    EXPECT_FALSE(present("f/cut"));
    const std::string left = privateFolderIn("f", "cut");
    ASSERT_FALSE(left.empty());
    // The first member lies well before the cut and must be complete, not merely present.
    EXPECT_EQ(readFile(path("f/" + left + "/d/m10.txt")), std::string(4096, 'x'));
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Extraction impossible"));
    // The member cut in two, the folder whose later members were never read,
    // the members after the damage, which no pass could name, each with
    // libarchive's words after the program's, and where the folder is.
    const QStringList lines = dialogs->requests[0].details.split(QLatin1Char('\n'));
    // Checked before the lines are indexed, and the text is printed because the count alone would
    // not say which line is missing or extra.
    ASSERT_EQ(lines.size(), 4) << dialogs->requests[0].details.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("d/m")) && lines[0].contains(QStringLiteral("illisibles : Truncated")))
        << lines[0].toStdString();
    const QString damage = QStringLiteral("L'archive ne peut pas être lue plus loin : Truncated");
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("d : ") + damage)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Non lu après le dommage : ") + damage)) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("cut.tar : ce qui a été extrait se trouve dans ")
                            + QString::fromStdString(path("f/" + left)));
}

// Extract Here names every member it did not write: those a damaged zip's
// listing never reached, and those no listing shows.
TEST_F(Extract, ExtractHereNamesEveryMemberNotWritten)
{
    writeArchive(path("f/wrong.zip"), Kind::Zip, {file("a.txt", "1"), file("b.txt", "2"), file("c.txt", "3")});
    // After this change to the second entry a.txt can still be extracted, while b.txt and c.txt
    // have to be reported.
    pointZipEntryAt(path("f/wrong.zip"), 1, 5);
    // Beside one plain file, this holds a link to an absolute path, a name that climbs out of the
    // folder and a hard link whose target climbs out.
    writeArchive(path("f/hidden.tar"), Kind::Pax,
                 {file("ok", "fine"), symlinkMember("ln", "/etc/passwd"), file("../up", "climbs"),
                  hardlink("hl", "../../etc/passwd")});
    // The damaged zip's folder keeps its private name, which the last line
    // gives; members left out by rule let the folder take its name.
    const struct {
        const char* archive;
        const char* folder;
        // Expected line beginnings, kept in sorted order to match the sorted report.
        QStringList named;
    } cases[] = {
        {"wrong.zip", "wrong",
         {QStringLiteral("b.txt : "), QStringLiteral("c.txt : "),
          QStringLiteral("wrong.zip : ce qui a été extrait se trouve dans ")}},
        {"hidden.tar", "hidden", {QStringLiteral("../up : "), QStringLiteral("hl : "), QStringLiteral("ln : ")}},
    };
    go(path("f"));
    for (const auto& c : cases) {
        // Dialogs pile up across the loop, so they are cleared to let each case count exactly one.
        dialogs->requests.clear();
        selectNames({c.archive});
        extractAndWait(QStringLiteral("Extraire ici"));
        const bool damaged = std::string(c.archive) == "wrong.zip";
        EXPECT_EQ(present("f/" + std::string(c.folder)), !damaged) << c.archive;
        const std::string left = privateFolderIn("f", c.folder);
        // Exactly one of the two names may exist: the archive's for hidden.tar, the private one
        // for wrong.zip.
        EXPECT_EQ(left.empty(), !damaged) << c.archive;
        // Looks for f/hidden/ok in one case and for a.txt inside the private folder in the other,
        // so a good member survives its bad neighbours.
        EXPECT_TRUE(present("f/" + (damaged ? left : std::string(c.folder)) + (damaged ? "/a.txt" : "/ok"))) << c.archive;
        ASSERT_EQ(dialogs->requests.size(), 1u) << c.archive;
        EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Extraction impossible"));
        QStringList lines = dialogs->requests[0].details.split(QLatin1Char('\n'));
        // The order of the report is not part of this test, so the lines are sorted before they
        // are paired with the expected beginnings.
        std::sort(lines.begin(), lines.end());
        ASSERT_EQ(lines.size(), c.named.size()) << dialogs->requests[0].details.toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.named[i])) << lines[i].toStdString();
    }
}

TEST_F(Extract, ExtractToTheOtherPaneNeedsARealFolderThere)
{
    writeArchive(path("f/pack.zip"), Kind::Zip, {file("one.txt", "1")});
    go(path("f"));
    goOther(path("g"));
    selectNames({"pack.zip"});
    extractAndWait(QStringLiteral("Extraire vers l'autre panneau"));
    // The other pane's folder receives a new folder named after the archive, not loose members.
    EXPECT_EQ(readFile(path("g/pack/one.txt")), "1");

    // The home screen and the inside of an archive take nothing. An archive
    // says why in its own status line, where the user looks for the result.
    const QString readOnly = QStringLiteral("Archive en lecture seule : copiez (F5) pour extraire.");
    for (const std::string& target : {FilePane::homePath, path("f/pack.zip")}) {
        const bool home = target == FilePane::homePath;
        if (home)
            other->navigate(target, true);
        else
            goOther(target);
        // Both labels are emptied in each round, so a text left by the round before cannot pass
        // for a new one.
        pane->statusLabel()->setFullText(QString());
        other->statusLabel()->setFullText(QString());
        const int before = beeps();
        trigger(QStringLiteral("Extraire vers l'autre panneau"));
        EXPECT_EQ(beeps(), before + 1) << target;
        // With the home screen opposite, the message appears in the pane that was used; with an
        // archive opposite, it appears in that archive's pane and not in the first.
        EXPECT_EQ((home ? pane : other)->statusLabel()->fullText(), readOnly) << target;
        if (!home) {
            EXPECT_NE(pane->statusLabel()->fullText(), readOnly);
        }
    }
    // The condition never holds, so this simply gives any late work 100 ms to show itself before
    // its absence is checked.
    waitFor([] { return false; }, 100);
    EXPECT_FALSE(present("f/pack.zip/pack"));
    EXPECT_TRUE(dialogs->requests.empty());
}

TEST_F(Extract, MaterializeOutsideAnArchiveIsImmediate)
{
    const QString status = pane->statusLabel()->fullText();
    std::vector<std::string> got;
    bool called = false;
    // Outside an archive the rows already are real files, so the callback must get their own
    // paths, for the folder as well as the file, in the order given.
    pane->materialize({pane->shown()[size_t(row("a.txt"))], pane->shown()[size_t(row("d1"))]}, std::nullopt,
                      [&](const std::vector<std::string>& paths) {
                          got = paths;
                          called = true;
                      });
    // Checked without waiting: the callback has to run before materialize() returns.
    EXPECT_TRUE(called);
    EXPECT_EQ(got, (std::vector<std::string>{path("f/a.txt"), path("f/d1")}));
    EXPECT_EQ(pane->statusLabel()->fullText(), status);
}

TEST_F(Extract, ProgressIsCoalesced)
{
    int posts = 0;
    std::string lastName;
    // Wraps a callback so that a flood of names reaches it at most about once per interval, here
    // 100 ms.
    auto progress = ArchiveView::coalesced([&](const std::string& name) {
        ++posts;
        lastName = name;
    }, 100);
    for (int i = 0; i < 100000; ++i)
        progress("member" + std::to_string(i));
    // The first name must get through at once, even though the loop never lets events run.
    EXPECT_GE(posts, 1);
    EXPECT_LE(posts, 5); // 100,000 names in well under half a second
    EXPECT_EQ(lastName.substr(0, 6), "member");
    // Longer than the interval, so the next name is due and must be passed on immediately rather
    // than held back.
    waitFor([] { return false; }, 120);
    progress("late");
    EXPECT_EQ(lastName, "late");
}

} // namespace
