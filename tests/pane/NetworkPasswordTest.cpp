// A password typed into a network address, in every form a user may type or
// paste it: saved from the network window, it is neither stored nor shown (in
// the window, on the home screen) nor put into the address that is mounted.
#include "HomeFixture.h"

#include "pane/HomeTile.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"
#include "tools/NetworkWindow.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Every password below holds this, so it is found wherever it went.
const QString secret = QStringLiteral("Zq9");

struct Form {
    const char* what;
    QString typed;
    const char* stored; // nullptr: refused with "Invalid address", nothing stored
};

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

std::vector<Form> forms()
{
    const QString plain = u("smb://dave:Zq9pw@srv/share");
    std::vector<Form> out = {
        {"with a scheme", plain, "smb://dave@srv/share"},
        {"without a scheme", u("dave:Zq9pw@srv/share"), nullptr},
        {"a Windows share", u("\\\\dave:Zq9pw@srv\\share"), nullptr},
        {"a long Windows share", u("\\\\?\\UNC\\dave:Zq9pw@srv\\share"), nullptr},
        {"a long Windows path", u("\\\\?\\dave:Zq9pw@srv\\share"), nullptr},
        {"a session", u("ssh://dave:Zq9pw@srv:2222"), "ssh://dave@srv:2222"},
        {"an IPv6 host", u("webdavs://dave:Zq9pw@[::1]/d"), "webdavs://dave@[::1]/d"},
        {"no password", u("smb://srv/share"), "smb://srv/share"},
        {"two leading slashes", u("//dave:Zq9pw@srv/share"), "smb://dave@srv/share"},
        // Plain addresses with an "@" in their path, kept as typed.
        {"WebDAV with an e-mail in the path", u("davs://cloud.example.com:8443/remote.php/dav/files/alice@example.com/"),
         "davs://cloud.example.com:8443/remote.php/dav/files/alice@example.com/"},
        {"a port and an @ in the path", u("smb://server:445/share/user@domain"), "smb://server:445/share/user@domain"},
        {"an IPv6 host and an @ in the path", u("smb://[fe80::1]/share/a@b"), "smb://[fe80::1]/share/a@b"},
        {"ftp with an @ in a file name", u("ftp://host:21/pub/file@v2.tar"), "ftp://host:21/pub/file@v2.tar"},
        // No host: the password would stay in a query or a fragment.
        {"an empty host before a query", u("smb://?dave:Zq9pw@srv/share"), nullptr},
        {"an empty host before a fragment", u("smb://#dave:Zq9pw@srv"), nullptr},
        {"sftp with an empty host", u("sftp://?dave:Zq9pw@srv"), nullptr},
        // A password holding what ends a host part.
        {"# in the password", u("smb://dave:Zq9#pw@srv/share"), nullptr},
        {"? in the password", u("smb://dave:Zq9?pw@srv/share"), nullptr},
        {"/ in the password", u("smb://dave:Zq9/pw@srv/share"), nullptr},
        {"[ in the password", u("smb://dave:Zq9[pw@srv/share"), "smb://dave@srv/share"},
        // Wrapped addresses.
        {"in quotes", "\"" + plain + "\"", nullptr},
        {"in angle brackets", "<" + plain + ">", nullptr},
        {"in parentheses", "(" + plain + ")", nullptr},
        // Led by characters that draw nothing.
        {"led by U+034F", u("\u034F") + plain, nullptr},
        {"led by U+115F", u("\u115F") + plain, nullptr},
        {"led by U+3164", u("\u3164") + plain, nullptr},
        {"led by U+2800", u("\u2800") + plain, nullptr},
        {"led by U+E0020", u("\U000E0020") + plain, nullptr},
        // Misshapen schemes and query texts.
        {"one slash after the scheme", u("smb:/dave:Zq9pw@srv/share"), nullptr},
        {"backslashes then a slash", u("\\\\/dave:Zq9pw@srv/share"), nullptr},
        {"a space before ://", u("smb ://dave:Zq9pw@srv/share"), nullptr},
        {"an address in the query", u("dave:Zq9pw@srv/share?x=http://y"), nullptr},
        // Look-alike and encoded separators.
        {"fullwidth colon", u("smb://dave\uFF1AZq9pw@srv/share"), nullptr},
        {"fullwidth at sign", u("smb://dave:Zq9pw\uFF20srv/share"), nullptr},
        {"fullwidth separators", u("dave\uFF20corp\uFF1AZq9pw@srv/share"), nullptr},
        {"fullwidth separators the other way", u("dave\uFF1AZq9pw\uFF20corp@srv/share"), nullptr},
        {"a ratio sign", u("smb://dave\u2236Zq9pw@srv/share"), nullptr},
        {"a modifier letter colon", u("smb://dave\uA789Zq9pw@srv/share"), nullptr},
        {"a triangular colon", u("smb://dave\u02D0Zq9pw@srv/share"), nullptr},
        {"an encoded fullwidth colon", u("smb://dave%EF%BC%9AZq9pw@srv/share"), nullptr},
        {"a colon encoded twice", u("smb://dave%253AZq9pw@srv/share"), nullptr},
        // A look-alike of "@" is no user name's.
        {"fullwidth at sign in the user name", u("smb://x\uFF20dave:Zq9pw@srv/share"), nullptr},
        {"fullwidth at sign without a scheme", u("x\uFF20dave:Zq9pw@srv/share"), nullptr},
        {"encoded colon", u("dave%3AZq9pw@srv/share"), nullptr},
    };
    return out;
}

class NetworkPasswordTest : public HomeFixture {
protected:
    void TearDown() override
    {
        for (ToolWindow* w : ToolWindow::open())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeFixture::TearDown();
    }

    static void click(NetworkWindow* tool, const QString& title)
    {
        for (QPushButton* b : tool->win->findChildren<QPushButton*>())
            if (b->text() == title) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }

    static QByteArray settingsFile()
    {
        Settings::sync();
        Settings::waitUntilWritten();
        QFile file(Settings::storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every text the window's table and the home screen's network tiles show.
    std::vector<QString> shown(NetworkWindow* tool)
    {
        std::vector<QString> out;
        for (const QStringList& row : tool->list->rows())
            for (const QString& cell : row)
                out.push_back(cell);
        show();
        for (HomeTile* tile : section(QStringLiteral("Network")).tiles)
            out.insert(out.end(), {tile->title(), tile->subtitle(), tile->toolTip()});
        return out;
    }
};

} // namespace

TEST_F(NetworkPasswordTest, SavedFromTheWindowNoFormKeepsOrShowsThePassword)
{
    ScopedLanguage english(true);
    NetworkWindow* tool = NetworkWindow::show({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool->win));
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.what);
        Settings::set(QStringLiteral("NetPlaces"), QVariant());
        tool->refresh();
        tool->status->setFullText(QString());
        tool->name->clear();
        tool->url->setText(form.typed); // pasted
        click(tool, QStringLiteral("Save"));

        const std::optional<NetworkTool::Target> target = NetworkTool::parse(form.typed);
        if (form.stored) {
            EXPECT_EQ(NetworkTool::places(), (std::vector<NetworkTool::Place>{{u(form.stored), u(form.stored)}}));
            // The window and the home screen show what is stored.
            EXPECT_EQ(tool->list->rows(), (std::vector<QStringList>{{u(form.stored), u(form.stored)}}));
            show();
            const std::vector<HomeTile*>& tiles = section(QStringLiteral("Network")).tiles;
            EXPECT_TRUE(!tiles.empty() && tiles[0]->subtitle() == u(form.stored));
            // Connect takes it too, and mounts it without the password.
            EXPECT_TRUE(target.has_value());
            if (target) {
                EXPECT_FALSE(NetworkTool::mountUri(*target).contains(secret)) << NetworkTool::mountUri(*target).toStdString();
                EXPECT_FALSE(target->text.contains(secret));
                // The password typed goes to the mount in memory, nowhere else.
                if (form.typed.contains(secret)) {
                    EXPECT_EQ(target->password, form.typed.contains(u("Zq9[")) ? u("Zq9[pw") : u("Zq9pw"));
                }
            }
        } else {
            // Nothing is mounted or opened; a session without a host is told it misses one.
            if (target) {
                EXPECT_TRUE(target->action == NetworkTool::Action::Session && target->host.isEmpty())
                    << "mounted as " << NetworkTool::mountUri(*target).toStdString();
            }
            EXPECT_EQ(tool->status->fullText(), QStringLiteral("Invalid address"));
            EXPECT_TRUE(NetworkTool::places().empty());
        }
        EXPECT_FALSE(settingsFile().contains(secret.toUtf8()));
        for (const QString& text : shown(tool))
            EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    // Once an address is saved, the refusal of the one before no longer shows.
    ASSERT_EQ(tool->status->fullText(), QStringLiteral("Invalid address"));
    tool->url->setText(QStringLiteral("smb://srv/share"));
    click(tool, QStringLiteral("Save"));
    EXPECT_EQ(tool->status->fullText(), QString());
}

// What an older version stored as typed is read back as it is typed now: a
// readable address without its password, shown and stored again so; a text
// that cannot be read is shown only as such and written back as it stood.
TEST_F(NetworkPasswordTest, StoredByAnOlderVersionNoFormIsShownOrStoredAgainWithThePassword)
{
    ScopedLanguage english(true);
    QStringList old;
    for (const Form& form : forms())
        old << QStringLiteral("Place\t") + form.typed << form.typed + QLatin1Char('\t') + form.typed;
    Settings::set(QStringLiteral("NetPlaces"), old);
    NetworkWindow* tool = NetworkWindow::show({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool->win));
    ASSERT_EQ(tool->list->rows().size(), size_t(old.size()));
    for (const QString& text : shown(tool))
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    QStringList expected;
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.what);
        if (form.stored) {
            expected << QStringLiteral("Place\t") + u(form.stored) << u(form.stored) + QLatin1Char('\t') + u(form.stored);
        } else {
            expected << QStringLiteral("Place\t") + form.typed << form.typed + QLatin1Char('\t') + form.typed;
        }
    }
    for (const NetworkTool::Place& place : NetworkTool::places())
        if (NetworkTool::connectable(place)) {
            EXPECT_FALSE(place.url.contains(secret) || place.name.contains(secret)) << place.url.toStdString();
        }
    // Any Save rewrites the list: the readable places without their
    // passwords, the others exactly as they stood.
    tool->url->setText(QStringLiteral("smb://srv/other"));
    click(tool, QStringLiteral("Save"));
    EXPECT_EQ(Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList()),
              expected + QStringList{"smb://srv/other\tsmb://srv/other"});
}
