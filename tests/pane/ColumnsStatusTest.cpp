/*
 * Checks what a pane shows about its items: cell texts, colours and pictures, folder sizes,
 * checksums, the status line, and column widths and order. A typical test builds a small folder on
 * disk, opens it with go(), and reads the result back from the model or the status label by item
 * name. Sizes and checksums are worked out in the background, so those tests start a command and
 * wait for a cell or the status to change. Expected texts are French unless a ScopedLanguage
 * switches to English. Settings and language belong to the whole program, so tests that change
 * them put them back.
 */
#include "PaneFixture.h"

#include "core/Fmt.h"
#include "core/Settings.h"
#include "pane/PaneHost.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "pane/SizeLookup.h"
#include "pane/StatusLabel.h"
#include "support/ScopedSettings.h"
#include "support/TestLanguage.h"
#include "TestHost.h"
#include "tools/Checksum.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

class Columns : public PaneFixture {
protected:
    // Looks the row up afresh on each call, because sorting and loading move items around. A name
    // that is not shown gives -1, which cell() and select() pass on unchecked, so the item has to
    // be listed first.
    int row(const std::string& name) const
    {
        for (int r = 0; r < int(pane->shown().size()); ++r)
            if (pane->shown()[size_t(r)]->name == name)
                return r;
        return -1;
    }
    QString cell(const std::string& name, int column) const { return pane->model()->text(row(name), column); }
    // Builds one selection of whole rows, from the first column to the last, and applies it in a
    // single step. It replaces the former selection, so an earlier call leaves nothing behind.
    void select(const std::vector<std::string>& wanted)
    {
        QItemSelection selection;
        for (const std::string& name : wanted) {
            const int r = row(name);
            selection.select(pane->model()->index(r, 0), pane->model()->index(r, PaneModel::ColumnCount - 1));
        }
        pane->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    QString status() const { return pane->statusLabel()->fullText(); }
};

TEST_F(Columns, CellsOfFilesFoldersAndHiddenItems)
{
    mkdir("c");
    mkdir("c/dir");
    write("c/report.pdf", std::string(2048, 'r'));
    write("c/.hidden", "h");
    // A fixed time makes the date cell predictable. It is set before the folder is opened, so the
    // listing already reads it.
    setMtime("c/report.pdf", 1'700'000'000);
    go(path("c"));
    EXPECT_EQ(cell("report.pdf", PaneModel::Size), Fmt::size(2048));
    EXPECT_EQ(cell("report.pdf", PaneModel::Date), Fmt::date(Timestamp::fromSeconds(1'700'000'000)));
    EXPECT_EQ(cell("report.pdf", PaneModel::Kind), QStringLiteral("Fichier PDF"));
    EXPECT_EQ(cell("dir", PaneModel::Kind), QStringLiteral("Dossier"));
    EXPECT_EQ(cell("dir", PaneModel::Size), QString()); // never measured
    EXPECT_EQ(cell("dir", PaneModel::Checksum), QString());
    EXPECT_EQ(cell("report.pdf", PaneModel::Media), QString()); // media details come later
    const QColor hidden = QApplication::palette().color(QPalette::PlaceholderText);
    const QColor normal = QApplication::palette().color(QPalette::Text);
    // The colour is asked for cell by cell, so a hidden item has to be dimmed in each column and
    // not just in its name.
    for (int column = 0; column < PaneModel::ColumnCount; ++column) {
        EXPECT_EQ(pane->model()->index(row(".hidden"), column).data(Qt::ForegroundRole).value<QColor>(), hidden);
        EXPECT_EQ(pane->model()->index(row("report.pdf"), column).data(Qt::ForegroundRole).value<QColor>(), normal);
    }
    // The role holds horizontal and vertical flags in one number; the mask leaves the horizontal
    // part to compare.
    EXPECT_EQ(pane->model()->index(row("report.pdf"), PaneModel::Size).data(Qt::TextAlignmentRole).toInt()
                  & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // Row 99 is far past the few items here: the model must answer with an invalid value and not
    // reach outside its rows.
    EXPECT_FALSE(pane->model()->index(99, 0).data(Qt::DisplayRole).isValid());
}

TEST_F(Columns, SymbolicLinksCarryTheLinkEmblemAndABrokenOneSaysSo)
{
    mkdir("l");
    mkdir("l/dir");
    write("l/notes.txt", "text");
    // Relative targets are resolved from the folder that holds the link, so notes.txt here means
    // l/notes.txt.
    ASSERT_EQ(::symlink("notes.txt", path("l/to-notes.txt").c_str()), 0);
    ASSERT_EQ(::symlink("dir", path("l/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("gone.txt", path("l/broken.txt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", path("l/broken").c_str()), 0);
    go(path("l"));
    // Turns the pixmap into an image because images can be compared pixel by pixel.
    auto picture = [&](const std::string& name) {
        return pane->model()->index(row(name), PaneModel::Name).data(Qt::DecorationRole).value<QPixmap>().toImage();
    };
    // A link looks like what it points to, with the emblem over the picture.
    struct Pair {
        const char* link;
        const char* plain;
    };
    // broken.txt has no target to take a picture from, so it is held against notes.txt: its own
    // extension has to give the picture of a text file.
    for (const Pair& p : {Pair{"to-notes.txt", "notes.txt"}, Pair{"to-dir", "dir"}, Pair{"broken.txt", "notes.txt"}}) {
        const QImage link = picture(p.link), plain = picture(p.plain);
        ASSERT_FALSE(link.isNull()) << p.link;
        EXPECT_EQ(link.size(), plain.size()) << p.link;
        EXPECT_NE(link, plain) << p.link;
        // The emblem sits in the lower left corner; the upper right is the plain picture.
        const int w = plain.width(), h = plain.height();
        // Leaves out the middle row and column so that rounding cannot pull in part of the emblem.
        // For a picture of 16 by 16 it compares columns 9 to 15 and rows 0 to 6.
        EXPECT_EQ(link.copy(w / 2 + 1, 0, w - w / 2 - 1, h / 2 - 1), plain.copy(w / 2 + 1, 0, w - w / 2 - 1, h / 2 - 1))
            << p.link;
    }
    // One picture comes by way of the target and the other from the name alone. They must be
    // equal, so the emblem does not tell a broken link from a working one.
    EXPECT_EQ(picture("to-notes.txt"), picture("broken.txt"));

    // A broken link is named as such; a working one by what it points to.
    EXPECT_EQ(cell("broken.txt", PaneModel::Kind), QStringLiteral("Lien brisé"));
    EXPECT_EQ(cell("broken", PaneModel::Kind), QStringLiteral("Lien brisé"));
    EXPECT_EQ(cell("to-notes.txt", PaneModel::Kind), cell("notes.txt", PaneModel::Kind));
    EXPECT_EQ(cell("to-dir", PaneModel::Kind), QStringLiteral("Dossier"));
    ScopedLanguage english(true);
    go(path("l"));
    EXPECT_EQ(cell("broken", PaneModel::Kind), QStringLiteral("Broken link"));
}

TEST_F(Columns, ItemWithoutADateShowsAnEmptyDate)
{
    // A file on disk comes with a date, so this item is made by hand and put straight into the
    // model.
    FileItems items{makeItem("nodate", false)};
    items[0]->date = Timestamp::none();
    pane->model()->setRows(items);
    EXPECT_EQ(pane->model()->text(0, PaneModel::Date), QString());
}

TEST_F(Columns, FolderSizeShowsProgressThenTheSize)
{
    mkdir("s");
    mkdir("s/big");
    // So many files make the walk last long enough to be caught half-way. At one byte each, the
    // number of files is also the expected size in bytes.
    for (int i = 0; i < 20000; ++i)
        write("s/big/f" + std::to_string(i), "x");
    mkdir("s/never");
    go(path("s"));
    pane->computeSizes(true);
    // While the walk runs the cell shows "…"; once complete, the size.
    bool sawProgress = false;
    // The condition also takes notes: on its way to the complete size it records whether the
    // progress mark was seen. The cell is read before the lookup, so a size that is still
    // incomplete afterwards proves that the walk was running when the cell was read.
    ASSERT_TRUE(waitFor([&] {
        const QString text = cell("big", PaneModel::Size);
        const auto info = SizeLookup::get(path("s/big"));
        if (info && !info->complete && text == QStringLiteral("…"))
            sawProgress = true;
        return info && info->complete;
    }, 20000));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(cell("big", PaneModel::Size), Fmt::size(20000));
    select({"big"});
    EXPECT_EQ(status(), QStringLiteral("1 sélectionné — ") + Fmt::size(20000)
                            + QStringLiteral(" — 20 000 fichiers, 0 dossier"));
    select({"big", "never"});
    // The empty folder belongs to the same computation, as nothing was selected when it started,
    // so the test waits for its result too.
    ASSERT_TRUE(waitFor([&] { return SizeLookup::get(path("s/never")).has_value(); }));
}

TEST_F(Columns, ComputeSizesTargetsAndTheSizeSort)
{
    mkdir("z");
    // The sizes do not follow the names: by falling size the order is d2, d3, d1, so a list left
    // in name order cannot pass for a sorted one.
    for (auto [name, bytes] : {std::pair{"d1", 100}, {"d2", 300}, {"d3", 200}}) {
        mkdir(std::string("z/") + name);
        write(std::string("z/") + name + "/data", std::string(size_t(bytes), 'x'));
    }
    write("z/file", "f");
    go(path("z"));
    // Two folders selected: only those two are measured.
    select({"d1", "d2"});
    pane->computeSizes(true);
    ASSERT_TRUE(waitFor([&] { return cell("d2", PaneModel::Size) == Fmt::size(300); }));
    EXPECT_EQ(cell("d1", PaneModel::Size), Fmt::size(100));
    // A pause, so that a size for d3 would have had time to show up if the folder had been
    // measured by mistake.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(cell("d3", PaneModel::Size), QString());
    // The two selected folders add up: 100 + 300 = 400.
    EXPECT_EQ(status(), QStringLiteral("2 sélectionnés — ") + Fmt::size(400));

    // A second computation makes the first one's reports stale.
    const CancelTokenPtr first = pane->sizeToken();
    pane->table()->selectionModel()->clearSelection();
    // The order is set before the computation, while d3 has no size yet. Once the sizes are in,
    // falling order gives 300, 200, 100 and then the file of one byte.
    pane->setSort(QStringLiteral("size"), false);
    pane->computeSizes(true);
    // Checked right after the call: the old computation is cancelled when the new one starts, not
    // when it ends.
    EXPECT_TRUE(first->isCancelled());
    EXPECT_NE(pane->sizeToken(), first);
    // Nothing selected: every folder; the size sort is applied once the last completes.
    ASSERT_TRUE(waitFor([&] { return names() == std::vector<std::string>{"d2", "d3", "d1", "file"}; }));

    // Nothing happens on the home screen.
    pane->navigate(FilePane::homePath, true);
    const CancelTokenPtr before = pane->sizeToken();
    pane->computeSizes(true);
    // A new computation would bring a new token, so the same token shows that none was started.
    EXPECT_EQ(pane->sizeToken(), before);
}

TEST_F(Columns, StatusCountsInBothLanguages)
{
    mkdir("many");
    // 1234 is past a thousand, so the separator between the groups of digits shows: a comma in
    // English, a space in French.
    for (int i = 0; i < 1234; ++i)
        mkdir("many/d" + std::to_string(i));
    for (int i = 0; i < 5; ++i)
        write("many/f" + std::to_string(i));
    go(path("many"));
    {
        ScopedLanguage english(true);
        // The test asks for the status again after each change of language and does not count on
        // the change to refresh it.
        pane->updateStatus();
        EXPECT_EQ(status(), QStringLiteral("1,234 folders, 5 files"));
    }
    pane->updateStatus();
    EXPECT_EQ(status(), QStringLiteral("1 234 dossiers, 5 fichiers"));

    mkdir("none");
    go(path("none"));
    EXPECT_EQ(status(), QStringLiteral("0 dossier, 0 fichier"));
    // English counts nothing in the plural; French keeps the singular below two.
    ScopedLanguage english(true);
    pane->updateStatus();
    EXPECT_EQ(status(), QStringLiteral("0 folders, 0 files"));
    mkdir("none/one");
    write("none/one.txt");
    // The two items were made after the folder was listed, so it has to be opened again before
    // they count.
    go(path("none"));
    EXPECT_EQ(status(), QStringLiteral("1 folder, 1 file"));
}

TEST_F(Columns, StatusOfASelection)
{
    mkdir("sel");
    mkdir("sel/unknown");
    write("sel/a.bin", std::string(2048, 'a'));
    write("sel/b.bin", std::string(100, 'b'));
    write("sel/c.app"); // a file named like a package is still a file here
    go(path("sel"));
    select({"a.bin"});
    EXPECT_EQ(status(), QStringLiteral("1 sélectionné — ") + Fmt::size(2048));
    select({"a.bin", "b.bin"});
    // 2048 + 100 = 2148.
    EXPECT_EQ(status(), QStringLiteral("2 sélectionnés — ") + Fmt::size(2148));
    // A folder never measured makes the total partial.
    select({"a.bin", "unknown"});
    // The plus sign marks a lower bound: 2048 bytes are known from the file, and the folder may
    // add more.
    EXPECT_EQ(status(), QStringLiteral("2 sélectionnés — ") + Fmt::size(2048) + QStringLiteral("+"));
    ScopedLanguage english(true);
    // A new selection rebuilds the status by itself, so no updateStatus() is needed for the
    // English text.
    select({"b.bin"});
    EXPECT_EQ(status(), QStringLiteral("1 selected — ") + Fmt::size(100));
    select({"a.bin", "b.bin"});
    EXPECT_EQ(status(), QStringLiteral("2 selected — ") + Fmt::size(2148));
}

TEST_F(Columns, FontSizeFromTheSideIsClamped)
{
    // A stored size is held between 9 and 32: 2 and -7 give 9, 400 gives 32. A missing value or
    // one that is not a number falls back to 13. The row height grows with the font, 32 giving 50,
    // but a font of 9 still gets the 20 of the default size.
    const struct {
        QVariant stored;
        int font;
        int row;
    } cases[] = {
        {QVariant(), 13, 20}, {14, 14, 22}, {16, 16, 25}, {32, 32, 50}, {9, 9, 20},
        {2, 9, 20},           {400, 32, 50}, {-7, 9, 20}, {QStringLiteral("big"), 13, 20},
    };
    for (const auto& c : cases) {
        Settings::set(QStringLiteral("RightFontSize"), c.stored);
        // setSide() is what reads the stored size, under a key that starts with the side's name,
        // so the setting has to be written before this call.
        pane->setSide(QStringLiteral("Right"));
        EXPECT_EQ(pane->fontSize(), c.font) << c.stored.toString().toStdString();
        EXPECT_EQ(pane->table()->verticalHeader()->defaultSectionSize(), c.row);
        EXPECT_EQ(pane->side(), QStringLiteral("Right"));
    }
    // An empty value brings back the default, as in the first case of the table, so the last size
    // tried does not carry over to other tests.
    Settings::set(QStringLiteral("RightFontSize"), QVariant());
}

TEST_F(Columns, IconSizeFollowsTheFont)
{
    FileItems items{makeItem("a", false)};
    pane->model()->setRows(items);
    // The expected values fit one and a quarter times the font, rounded, and no less than 16: 14
    // gives 17.5 and so 18, 17 gives 21.25 and so 21, while 9 would give 11 and is raised to 16.
    for (auto [font, icon] : {std::pair{13, 16}, {14, 18}, {16, 20}, {17, 21}, {9, 16}, {32, 40}}) {
        pane->model()->setFontSize(font);
        EXPECT_EQ(pane->model()->index(0, 0).data(PaneModel::IconSizeRole).toInt(), icon) << font;
    }
}

TEST_F(Columns, ToggleColumnWidths)
{
    auto* table = pane->table();
    EXPECT_TRUE(table->isColumnHidden(PaneModel::Media));
    // A width under 40 can only be a stored one: a shown column keeps its minimum.
    table->setColumnWidth(PaneModel::Media, 30);
    pane->toggleColumn(QStringLiteral("media"));
    EXPECT_FALSE(table->isColumnHidden(PaneModel::Media));
    // 30 is below the limit of 40, so showing the column replaces it with 120.
    EXPECT_EQ(table->columnWidth(PaneModel::Media), 120);
    table->setColumnWidth(PaneModel::Media, 80);
    pane->toggleColumn(QStringLiteral("media"));
    EXPECT_TRUE(table->isColumnHidden(PaneModel::Media));
    pane->toggleColumn(QStringLiteral("media"));
    // 80 is above the limit and must come through hiding and showing unchanged.
    EXPECT_EQ(table->columnWidth(PaneModel::Media), 80);
}

TEST_F(Columns, ColumnLayoutIsKeptPerSide)
{
    // Starts with nothing stored under this name, so that the layout found later can only be the
    // one saved by this test.
    ScopedSetting third(QStringLiteral("TarveloPaneThird"), QVariant());
    // The name comes before the changes and the save, because the layout is stored under it.
    pane->table()->setAutosaveName(QStringLiteral("TarveloPaneThird"));
    pane->table()->setColumnWidth(PaneModel::Kind, 77);
    pane->toggleColumn(QStringLiteral("checksum"));
    // moveSection() takes positions on screen, not column numbers. Date can serve as its own
    // position here as long as no column has been moved yet.
    pane->table()->horizontalHeader()->moveSection(PaneModel::Date, 0);
    pane->table()->saveColumns();
    ASSERT_TRUE(Settings::getString(QStringLiteral("TarveloPaneThird")));

    // A second pane given the same name must pick up the width, the visible column and the order
    // that the first one saved.
    FilePane other;
    other.table()->setAutosaveName(QStringLiteral("TarveloPaneThird"));
    EXPECT_EQ(other.table()->columnWidth(PaneModel::Kind), 77);
    EXPECT_FALSE(other.table()->isColumnHidden(PaneModel::Checksum));
    EXPECT_EQ(other.table()->horizontalHeader()->visualIndex(PaneModel::Date), 0);
    // A name with nothing stored leaves the defaults in place, so the checksum column stays
    // hidden: the layout belongs to the name and is not shared between panes.
    FilePane fresh;
    fresh.table()->setAutosaveName(QStringLiteral("TarveloPaneFourth"));
    EXPECT_TRUE(fresh.table()->isColumnHidden(PaneModel::Checksum));
    // These two panes were made by the test and not by the fixture, so it shuts them down itself
    // before they go out of scope.
    other.shutdown();
    fresh.shutdown();
}

TEST_F(Columns, ChecksumCommand)
{
    mkdir("k");
    mkdir("k/dir");
    write("k/a.txt", "bonjour");
    write("k/b.txt", "salut");
    go(path("k"));
    // computeChecksums() stores the chosen kind, so the setting is held for the length of this
    // test.
    ScopedSetting kind(QStringLiteral("ChecksumKind"), QVariant());

    // Only folders selected: the column shows with its title, nothing is computed.
    select({"dir"});
    pane->computeChecksums(QStringLiteral("MD5"));
    EXPECT_FALSE(pane->table()->isColumnHidden(PaneModel::Checksum));
    EXPECT_EQ(pane->model()->headerData(PaneModel::Checksum, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Checksum (MD5)"));
    EXPECT_EQ(Settings::getString(QStringLiteral("ChecksumKind")), QStringLiteral("MD5"));

    // Nothing selected, the cursor on a file: that file alone.
    pane->table()->selectionModel()->clearSelection();
    pane->moveCursor(row("a.txt"));
    pane->computeChecksums(QStringLiteral("MD5"));
    // Read before the event loop runs again, while the computation is still announced.
    EXPECT_EQ(status(), QStringLiteral("Calcul des sommes…"));
    ASSERT_TRUE(waitFor([&] { return !cell("a.txt", PaneModel::Checksum).isEmpty(); }));
    EXPECT_EQ(cell("a.txt", PaneModel::Checksum), QStringLiteral("f02368945726d5fc2a14eb576f7276c0"));
    EXPECT_EQ(cell("b.txt", PaneModel::Checksum), QString());
    // Waits for the announcement to go, so that the next command does not start in the middle of
    // this one.
    ASSERT_TRUE(waitFor([&] { return status() != QStringLiteral("Calcul des sommes…"); }));

    pane->computeChecksums(QStringLiteral("SHA-256"));
    // Read without a wait, so the digest has to be there as soon as the call returns. SHA-256 has
    // 256 bits, which makes 64 hexadecimal digits.
    EXPECT_EQ(cell("a.txt", PaneModel::Checksum).size(), 64);
    // Touching the file makes its cell empty until it is computed again.
    setMtime("k/a.txt", 1'600'000'000);
    // The pane learns of the new date by loading again. The old digest belongs to the old date and
    // must not be shown for the changed file.
    afterLoad([&] { pane->reload(); });
    EXPECT_EQ(cell("a.txt", PaneModel::Checksum), QString());
}

TEST_F(Columns, ActivationGoesThroughTheHost)
{
    TestHost host;
    // Declared after the host and so destroyed before it.
    FilePane background;
    // The background pane is left out of the host's current panes, which is why activating it
    // below changes nothing. The empty second place must do no harm.
    host.current = {pane.get(), nullptr};
    pane->setHost(&host);
    background.setHost(&host);
    background.activate();
    EXPECT_EQ(host.setActiveCalls, 0);
    pane->activate();
    EXPECT_EQ(host.active, pane.get());
    EXPECT_TRUE(pane->isActive());
    EXPECT_EQ(pane->activeBar()->palette().color(QPalette::Window), pane->palette().color(QPalette::Highlight));
    {
        // This host is destroyed at the end of the block while the pane still refers to it. The
        // pane's pointer must be null afterwards, or the next activation would use a dead object.
        TestHost gone;
        gone.current = {&background};
        background.setHost(&gone);
    }
    EXPECT_EQ(background.host(), nullptr);
    background.activate(); // the host is gone: nothing happens
    background.shutdown();
}

TEST_F(Columns, TitleAndShutdown)
{
    // The command runs for 30 seconds, so the session is still alive when the title is read and
    // when it is closed.
    pane->showSession(QStringLiteral("Terminal — x"), {"/bin/sleep", "30"});
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("Terminal — x"));
    pane->closeSession();
    // Taken after the session is closed, so that the single step counted below comes from
    // shutdown() alone.
    const int64_t before = pane->listing().generation();
    pane->shutdown();
    EXPECT_EQ(pane->listing().generation(), before + 1);
}

} // namespace
