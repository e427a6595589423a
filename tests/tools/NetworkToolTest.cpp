// Addresses, places, session commands and the network window.
#include "support/ScopedServices.h"
#include "support/ScopedSettings.h"
#include "support/ScopedState.h"
#include "core/Settings.h"
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"
#include "tools/NetworkWindow.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using NetworkTool::Action;
using NetworkTool::Place;

namespace NetworkTool {
void PrintTo(const Place& p, std::ostream* os) { *os << "(" << p.name.toStdString() << ", " << p.url.toStdString() << ")"; }
} // namespace NetworkTool

TEST(NetworkAddress, ParsingAndNormalisation)
{
    const struct {
        const char* typed;
        const char* scheme; // nullptr: "Invalid address"
        Action action;
        const char* text;
        const char* mount;
    } cases[] = {
        {"  server/share \t", "smb", Action::Mount, "smb://server/share", "smb://server/share"},
        {"192.168.1.5", "smb", Action::Mount, "smb://192.168.1.5", "smb://192.168.1.5"},
        {"\\\\server\\share\\dir", "smb", Action::Mount, "smb://server/share/dir", "smb://server/share/dir"},
        {"SMB://Server/Share", "smb", Action::Mount, "SMB://Server/Share", "smb://server/Share"},
        {"cifs://h/s", "cifs", Action::Mount, "cifs://h/s", "smb://h/s"},
        {"afp://h/s", "afp", Action::Mount, "afp://h/s", "afp://h/s"},
        {"nfs://h/export", "nfs", Action::Mount, "nfs://h/export", "nfs://h/export"},
        {"webdavs://host/dav/x", "webdavs", Action::Mount, "webdavs://host/dav/x", "davs://host/dav/x"},
        {"webdav://host:8080/d", "webdav", Action::Mount, "webdav://host:8080/d", "dav://host:8080/d"},
        {"https://cloud/remote.php/dav", "https", Action::Mount, "https://cloud/remote.php/dav",
         "davs://cloud/remote.php/dav"},
        {"http://h/x", "http", Action::Mount, "http://h/x", "dav://h/x"},
        {"smb://ann:s3cret@h/s", "smb", Action::Mount, "smb://ann@h/s", "smb://ann@h/s"},
        {"ssh://u@h:2222", "ssh", Action::Session, "ssh://u@h:2222", nullptr},
        {"SFTP://h", "sftp", Action::Session, "SFTP://h", nullptr},
        {"rdp://desk", "rdp", Action::Open, "rdp://desk", nullptr},
        {"vnc://:pw@desk:5901", "vnc", Action::Open, "vnc://desk:5901", nullptr},
        // Hosts and users that would reach a program as an option, or break its command line.
        {"ssh://-oProxyCommand=touch%20x", nullptr, {}, nullptr, nullptr},
        {"ssh://-oProxyCommand=x@h", nullptr, {}, nullptr, nullptr},
        {"sftp://-l@host", nullptr, {}, nullptr, nullptr},
        {"ssh://bad%20user@h", nullptr, {}, nullptr, nullptr},
        {"ssh://bad%0Auser@h", nullptr, {}, nullptr, nullptr},
        {"ssh://bad%09user@h", nullptr, {}, nullptr, nullptr},
        {"smb://ho st/share", nullptr, {}, nullptr, nullptr},
        {"smb://-h/share", nullptr, {}, nullptr, nullptr},
        {"://nothing", nullptr, {}, nullptr, nullptr},
        {"", nullptr, {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto target = NetworkTool::parse(QString::fromUtf8(c.typed));
        if (!c.scheme) {
            EXPECT_FALSE(target.has_value()) << c.typed;
            continue;
        }
        ASSERT_TRUE(target.has_value()) << c.typed;
        EXPECT_EQ(target->scheme, QString::fromUtf8(c.scheme)) << c.typed;
        EXPECT_EQ(target->action, c.action) << c.typed;
        EXPECT_EQ(target->text, QString::fromUtf8(c.text)) << c.typed;
        if (c.mount) {
            EXPECT_EQ(NetworkTool::mountUri(*target), QString::fromUtf8(c.mount)) << c.typed;
        }
    }
    // The password stays in memory for the mount, out of every text.
    const auto withPassword = NetworkTool::parse(QStringLiteral("smb://ann:s3cret@h/s"));
    ASSERT_TRUE(withPassword);
    EXPECT_EQ(withPassword->password, QStringLiteral("s3cret"));
}

TEST(NetworkPlaces, APasswordTypedWithoutASchemeIsNeitherStoredNorShown)
{
    ScopedLanguage english(true);
    Settings::set(QStringLiteral("NetPlaces"), QVariant());
    // Without a scheme, "ann:" reads as a scheme with its slashes missing; a
    // Windows share names no user: both are refused.
    NetworkTool::setPlaces({{QStringLiteral("Box"), QStringLiteral("ann:s3cret@box/share")},
                            {QStringLiteral("Win"), QStringLiteral("\\\\ann:s3cret@pc\\c")},
                            {QStringLiteral("Net"), QStringLiteral(":s3cret@box/share")}});
    const QStringList stored = Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList());
    EXPECT_EQ(stored, (QStringList{"Net\tsmb://box/share"}));
    Settings::set(QStringLiteral("NetPlaces"), QVariant());
}

TEST(NetworkPlaces, NoPasswordIsStoredOrReadBackWhateverTheForm)
{
    ScopedLanguage english(true);
    Settings::set(QStringLiteral("NetPlaces"), QVariant());
    // Saved without a name, the address is the name too.
    const QString slashes = QStringLiteral("//dave:pa55@srv/docs");
    const QString invisible = QStringLiteral("\u200Bsmb://ann:pa55@h");
    NetworkTool::setPlaces({{slashes, slashes}, {invisible, invisible}});
    // The share is kept as the smb URL it names; the text led by an invisible
    // character cannot be read, so it is not stored at all.
    const QStringList stored = Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList());
    EXPECT_EQ(stored, (QStringList{"smb://dave@srv/docs\tsmb://dave@srv/docs"}));

    // What an older version stored with a password comes back without it; a
    // name of the user's own stays as it is. A text that cannot be read comes
    // back as it stood, and shows neither its name nor its address.
    const QString unreadable = QStringLiteral("\nsmb://u:pw@h");
    Settings::set(QStringLiteral("NetPlaces"),
                  QStringList{"smb://u:pw@h\tsmb://u:pw@h", "Office\t//u:pw@h/s", unreadable + "\t" + unreadable});
    const std::vector<Place> read = NetworkTool::places();
    EXPECT_EQ(read, (std::vector<Place>{{"smb://u@h", "smb://u@h"}, {"Office", "smb://u@h/s"}, {unreadable, unreadable}}));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FALSE(NetworkTool::connectable(read[2]));
    EXPECT_EQ(NetworkTool::shownName(read[2]), QStringLiteral("Unreadable address"));
    EXPECT_EQ(NetworkTool::shownAddress(read[2]), QStringLiteral("Cannot be connected"));
    Settings::set(QStringLiteral("NetPlaces"), QVariant());
}

TEST(NetworkSession, ArgumentLists)
{
    using Args = std::vector<std::string>;
    const struct {
        const char* typed;
        std::optional<Args> argv;
    } cases[] = {
        {"ssh://alice@host:2222", Args{"/usr/bin/ssh", "-p", "2222", "--", "alice@host"}},
        {"sftp://host:2222", Args{"/usr/bin/sftp", "-P", "2222", "--", "host"}},
        {"ssh://host", Args{"/usr/bin/ssh", "--", "host"}},
        {"ssh://bob:pw@host", Args{"/usr/bin/ssh", "--", "bob@host"}},
        {"ssh://o.brien_2@host", Args{"/usr/bin/ssh", "--", "o.brien_2@host"}},
        // A quote reaches the program as it stands (the script quotes it).
        {"ssh://o'brien@host", Args{"/usr/bin/ssh", "--", "o'brien@host"}},
        {"ssh:///home", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto target = NetworkTool::parse(QString::fromUtf8(c.typed));
        ASSERT_TRUE(target) << c.typed;
        EXPECT_EQ(NetworkTool::sessionArguments(*target), c.argv) << c.typed;
    }
}

TEST(NetworkSession, ScriptRunsTheArgumentsIntactAndRemovesItself)
{
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    const std::optional<std::string> script =
        NetworkTool::writeSessionScript("ssh", {"/bin/echo", "o'brien@host", "a  b", "$(touch x)", "--"});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->rfind(runtime.path() + "/tarvelo-ssh-", 0), 0u) << *script;
    struct stat st{};
    ASSERT_EQ(::stat(script->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(runtime.path()));
    shell.start(QStringLiteral("/bin/sh"), {QString::fromStdString(*script)});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray("o'brien@host a  b $(touch x) --\n"));
    EXPECT_NE(::access(script->c_str(), F_OK), 0) << "the script did not remove itself";
    EXPECT_NE(::access(runtime.file("x").c_str(), F_OK), 0);
}

TEST(NetworkSession, TheScriptGoesOnlyToAPrivateRuntimeFolder)
{
    TempDir tmp;
    ScopedEnv temp("TMPDIR", tmp.path());
    const std::string open = tmp.file("run");
    ::mkdir(open.c_str(), 0755); // others may enter
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", open);
    const std::optional<std::string> script = NetworkTool::writeSessionScript("ssh", {"/bin/true"});
    ASSERT_TRUE(script);
    EXPECT_NE(script->rfind(open + "/", 0), 0u) << *script;
    // The private temporary folder serves instead, as it does for the socket.
    EXPECT_EQ(script->rfind(tmp.file("tarvelo-" + std::to_string(::getuid())) + "/tarvelo-ssh-", 0), 0u) << *script;
    ::unlink(script->c_str());
}

TEST(NetworkConnect, TextsBeepsAndTheSessionHook)
{
    ScopedLanguage english(true);
    RecordedDesktop recorder;
    std::vector<QString> texts;
    const NetworkTool::Status status = [&](const QString& text) { texts.push_back(text); };
    std::vector<std::pair<QString, std::vector<std::string>>> sessions;
    ScopedValue hook(NetworkTool::openSession, [&](const QString& title, const std::vector<std::string>& argv) {
        sessions.emplace_back(title, argv);
        return true;
    });
    NetworkTool::connect(QStringLiteral("  \t "), status, {});
    EXPECT_EQ(recorder->beeps, 1);
    EXPECT_TRUE(texts.empty());
    NetworkTool::connect(QStringLiteral("ssh://-oProxyCommand=x"), status, {});
    NetworkTool::connect(QStringLiteral("ssh:///x"), status, {});
    NetworkTool::connect(QStringLiteral("ssh://alice:pw@host:2222"), status, {});
    recorder->noApplication = true;
    NetworkTool::connect(QStringLiteral("zz-no-such-scheme://h"), status, {});
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], QStringLiteral("Invalid address"));
    EXPECT_EQ(texts[1], QStringLiteral("Missing host"));
    EXPECT_EQ(texts[2], QStringLiteral("Session opened in the pane: alice@host"));
    EXPECT_EQ(texts[3], QStringLiteral("No app for “zz-no-such-scheme://” (remote desktop: install Windows App)"));
    EXPECT_EQ(recorder->beeps, 2);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].first, QStringLiteral("ssh://alice@host"));
    EXPECT_EQ(sessions[0].second, (std::vector<std::string>{"/usr/bin/ssh", "-p", "2222", "--", "alice@host"}));
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(QStringLiteral("pw"))) << text.toStdString();
}

TEST(NetworkConnect, WithoutAPaneTheSessionRunsInATerminalThroughAScript)
{
    ScopedLanguage english(true);
    RecordedDesktop recorder;
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    ScopedValue noPane(NetworkTool::openSession, [](const QString&, const std::vector<std::string>&) { return false; });
    QString said;
    NetworkTool::connect(QStringLiteral("sftp://bob@files"), [&](const QString& t) { said = t; }, {});
    EXPECT_EQ(said, QStringLiteral("Opened in Terminal: bob@files"));
    ASSERT_EQ(recorder->started.size(), 1u);
    const QStringList started = recorder->started[0];
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(started[1], QStringLiteral("-e"));
    QFile script(started[2]);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(script.readAll().endsWith("\nexec '/usr/bin/sftp' '--' 'bob@files'\n"));
}

TEST(NetworkPlaces, StoreRoundTripDropsTabsAndPasswords)
{
    // An address holding a tab cannot be read (the reader refuses blanks in a
    // path): that place is not stored.
    NetworkTool::setPlaces({{QStringLiteral("Office\tNAS"), QStringLiteral("smb://nas/share")},
                            {QStringLiteral("Home"), QStringLiteral("smb://ann:s3cret@box/x\ty")},
                            {QStringLiteral("Box"), QStringLiteral("smb://ann:s3cret@box/x")},
                            {QStringLiteral("Shell"), QStringLiteral("ssh://me@h:22")}});
    EXPECT_EQ(Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList()),
              (QStringList{"Office NAS\tsmb://nas/share", "Box\tsmb://ann@box/x", "Shell\tssh://me@h:22"}));
    EXPECT_EQ(NetworkTool::places(), (std::vector<Place>{{"Office NAS", "smb://nas/share"},
                                                         {"Box", "smb://ann@box/x"},
                                                         {"Shell", "ssh://me@h:22"}}));
    // Entries that do not split into two parts are skipped, the rest keep their
    // order; a bare host is read as the share it names.
    Settings::set(QStringLiteral("NetPlaces"), QStringList{"a\tb", "no tab", "x\ty\tz", "c\td"});
    EXPECT_EQ(NetworkTool::places(), (std::vector<Place>{{"a", "smb://b"}, {"c", "smb://d"}}));
    Settings::set(QStringLiteral("NetPlaces"), QVariant());
    EXPECT_TRUE(NetworkTool::places().empty());
}

// A place saved by an earlier version is read as it was typed: a plain address
// is neither cut nor rewritten, and a text that cannot be read is written back
// exactly as it stood at the next save.
TEST(NetworkPlaces, PlacesOfEarlierVersionsAreKeptAsTheyStood)
{
    const QStringList old{
        "Cloud\tdavs://cloud.example.com:8443/remote.php/dav/files/alice@example.com/",
        "smb://server:445/share/user@domain\tsmb://server:445/share/user@domain",
        "v6\tsmb://[fe80::1]/share/a@b",
        "ftp://host:21/pub/file@v2.tar\tftp://host:21/pub/file@v2.tar",
        "Documents\tsmb://server/My Documents",
        "afp://mac.local/Macintosh HD\tafp://mac.local/Macintosh HD",
        "Dept\tsmb://CORP\\alice@fs01/dept",
        "Odd\tsmb://?dave:pw@srv/share",
        "<smb://dave:pw@srv>\t<smb://dave:pw@srv>",
    };
    ScopedSetting stored(QStringLiteral("NetPlaces"), old);
    const std::vector<Place> read = NetworkTool::places();
    ASSERT_EQ(read.size(), 9u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ((read[i].name + "\t" + read[i].url).toStdString(), old[qsizetype(i)].toStdString());
        EXPECT_TRUE(NetworkTool::connectable(read[i])) << read[i].url.toStdString();
        EXPECT_EQ(NetworkTool::shownAddress(read[i]), read[i].url);
    }
    EXPECT_FALSE(NetworkTool::connectable(read[7]));
    EXPECT_EQ(NetworkTool::shownName(read[7]), QStringLiteral("Odd"));
    // A place with a space is mounted with the space encoded.
    const std::optional<NetworkTool::Target> documents = NetworkTool::parse(read[4].url);
    ASSERT_TRUE(documents.has_value());
    EXPECT_EQ(NetworkTool::mountUri(*documents), QStringLiteral("smb://server/My%20Documents"));
    std::vector<Place> saved = read;
    saved.push_back({QStringLiteral("New"), QStringLiteral("smb://nas/new")});
    NetworkTool::setPlaces(saved);
    EXPECT_EQ(Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList()),
              old + QStringList{"New\tsmb://nas/new"});
}

namespace {

class NetworkWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ToolWindow* w : ToolWindow::open())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QPushButton* button(NetworkWindow* tool, const QString& title)
    {
        for (QPushButton* b : tool->win->findChildren<QPushButton*>())
            if (b->text() == title)
                return b;
        return nullptr;
    }
    static void click(NetworkWindow* tool, const QString& title)
    {
        QPushButton* b = button(tool, title);
        ASSERT_NE(b, nullptr) << title.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    static void selectRow(NetworkWindow* tool, int row)
    {
        QTableView* view = tool->list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    }
    static void doubleClickRow(NetworkWindow* tool, int row)
    {
        QTableView* view = tool->list->view();
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    static QStringList names()
    {
        QStringList out;
        for (const Place& p : NetworkTool::places())
            out << p.name;
        return out;
    }

    // No place stored when a test starts; the stored places and the session hook given back after it.
    ScopedSetting places{QStringLiteral("NetPlaces"), QVariant()};
    ScopedValue<NetworkTool::OpenSession> sessions{NetworkTool::openSession};
};

} // namespace

TEST_F(NetworkWindowTest, SaveReplacesTheSameAddressAndNamesByAddress)
{
    ScopedLanguage english(true);
    NetworkWindow* tool = NetworkWindow::show({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool->win));
    type(tool->url, QStringLiteral("  smb://nas/share "));
    click(tool, QStringLiteral("Save"));
    type(tool->url, QStringLiteral("SMB://nas/share"));
    type(tool->name, QStringLiteral("Upper"));
    click(tool, QStringLiteral("Save"));
    type(tool->url, QStringLiteral("smb://nas/share"));
    type(tool->name, QStringLiteral("NAS"));
    click(tool, QStringLiteral("Save"));
    type(tool->url, QStringLiteral("smb://ann:s3cret@box/x"));
    tool->name->setText(QStringLiteral("Box\tone")); // pasted: a typed Tab moves the focus
    click(tool, QStringLiteral("Save"));
    EXPECT_EQ(NetworkTool::places(), (std::vector<Place>{{"Upper", "SMB://nas/share"},
                                                         {"NAS", "smb://nas/share"},
                                                         {"Box one", "smb://ann@box/x"}}));
    ASSERT_EQ(tool->list->rows().size(), 3u);
    EXPECT_EQ(tool->list->rows()[2], (QStringList{"Box one", "smb://ann@box/x"}));
    // An empty address beeps and stores nothing.
    RecordedDesktop recorder;
    type(tool->url, QStringLiteral("   "));
    click(tool, QStringLiteral("Save"));
    EXPECT_EQ(recorder->beeps, 1);
    EXPECT_EQ(NetworkTool::places().size(), 3u);
}

TEST_F(NetworkWindowTest, RemoveInAStaleWindowRemovesTheSelectedPlace)
{
    ScopedLanguage english(true);
    NetworkTool::setPlaces({{"A", "smb://a/s"}, {"B", "smb://b/s"}, {"C", "smb://c/s"}});
    NetworkWindow* first = NetworkWindow::show({});
    NetworkWindow* second = NetworkWindow::show({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second->win));
    selectRow(second, 0);
    click(second, QStringLiteral("Remove"));
    EXPECT_EQ(names(), (QStringList{"B", "C"}));
    // The first window still lists A, B, C: its second row is B, which is what goes.
    ASSERT_EQ(first->list->rows().size(), 3u);
    first->win->activateWindow();
    selectRow(first, 1);
    click(first, QStringLiteral("Remove"));
    EXPECT_EQ(names(), (QStringList{"C"}));
    // A place that another window already removed is left alone.
    selectRow(second, 0); // second now lists B, C
    ASSERT_EQ(second->list->rows()[0][0], QStringLiteral("B"));
    click(second, QStringLiteral("Remove"));
    EXPECT_EQ(names(), (QStringList{"C"}));
}

TEST_F(NetworkWindowTest, DoubleClickAndReturnConnectVolumesNavigatesAndCloses)
{
    ScopedLanguage english(true);
    NetworkTool::setPlaces({{"Gone", "ssh://x@gone"}, {"Shell", "ssh://alice@host:2222"}});
    std::vector<std::string> sessions;
    NetworkTool::openSession = [&](const QString&, const std::vector<std::string>& argv) {
        sessions.push_back(argv.back());
        return true;
    };
    std::vector<std::string> shown;
    NetworkWindow* tool = NetworkWindow::show([&](const std::string& folder) { shown.push_back(folder); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool->win));
    // Another window removes "Gone": this one's first row now names nothing stored.
    NetworkTool::setPlaces({{"Shell", "ssh://alice@host:2222"}});
    doubleClickRow(tool, 0);
    EXPECT_TRUE(sessions.empty());
    doubleClickRow(tool, 1);
    EXPECT_EQ(sessions, std::vector<std::string>{"alice@host"});
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Session opened in the pane: alice@host"));

    type(tool->url, QStringLiteral("ssh://bob@box"));
    QTest::keyClick(tool->url, Qt::Key_Return);
    EXPECT_EQ(sessions.back(), "bob@box");
    type(tool->name, QStringLiteral("ssh://carol@box"));
    QTest::keyClick(tool->name, Qt::Key_Return); // the name field connects nothing
    EXPECT_EQ(sessions.size(), 2u);

    // The volumes button bears the Go menu's name and runs the same command.
    QPointer<ToolWindow> window = tool->win;
    int volumesShown = 0;
    {
        ScopedValue volumes(NetworkTool::showVolumes, [&] { ++volumesShown; });
        click(tool, QStringLiteral("Volumes (Disks, Network Shares)"));
    }
    EXPECT_EQ(volumesShown, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(waitForEvents([&] { return !window || !window->isVisible(); }, 5000));
}

// The address field's examples are in the language shown.
TEST_F(NetworkWindowTest, TheAddressExamplesFollowTheLanguage)
{
    struct Case {
        bool english;
        const char* placeholder;
    } cases[] = {
        {true, "smb://server/share   afp://   https://webdav   ssh://user@host   sftp://   rdp://   vnc://"},
        {false, "smb://serveur/partage   afp://   https://webdav   ssh://user@hôte   sftp://   rdp://   vnc://"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        NetworkWindow* tool = NetworkWindow::show({});
        EXPECT_EQ(tool->url->placeholderText(), QString::fromUtf8(c.placeholder));
        tool->win->close();
    }
}
