// A typed network address is kept as the place the URL reader reads, rebuilt
// without its password, or refused: never the typed text with a piece cut out.
#include "support/TestLanguage.h"
#include "tools/NetworkAddress.h"
#include "tools/NetworkTool.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Every password below holds this, so it is found wherever it went.
const QString secret = QStringLiteral("Zq9");

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

struct Form {
    const char* what;
    const char* typed;
    const char* kept; // nullptr: refused ("Invalid address")
};

const Form forms[] = {
    // Plain addresses of every scheme: kept as typed.
    {"WebDAV with the user's e-mail in the path", "davs://cloud.example.com:8443/remote.php/dav/files/alice@example.com/",
     "davs://cloud.example.com:8443/remote.php/dav/files/alice@example.com/"},
    {"a port and an @ in the path", "smb://server:445/share/user@domain", "smb://server:445/share/user@domain"},
    {"an IPv6 host and an @ in the path", "smb://[fe80::1]/share/a@b", "smb://[fe80::1]/share/a@b"},
    {"ftp with a port and an @ in a file name", "ftp://host:21/pub/file@v2.tar", "ftp://host:21/pub/file@v2.tar"},
    {"%40 in the path", "https://cloud.example.com/remote.php/webdav/alice%40example.com/",
     "https://cloud.example.com/remote.php/webdav/alice%40example.com/"},
    {"an encoded colon in the path", "smb://nas/a%3Ab", "smb://nas/a%3Ab"},
    {"a user without a password", "smb://alice@nas/share", "smb://alice@nas/share"},
    {"a domain user", "smb://CORP;alice@nas/share", "smb://CORP;alice@nas/share"},
    {"%40 in the user", "smb://alice%40corp@nas/share", "smb://alice%40corp@nas/share"},
    {"cifs", "cifs://h/s/a%40b", "cifs://h/s/a%40b"},
    {"afp", "afp://mac.local/Volume", "afp://mac.local/Volume"},
    {"nfs on an IPv6 host and a port", "nfs://[2001:db8::5]:2049/export", "nfs://[2001:db8::5]:2049/export"},
    {"http with a port", "http://h:8080/dav/", "http://h:8080/dav/"},
    {"webdav with an @ in the path", "webdav://h/d@x", "webdav://h/d@x"},
    {"webdavs with a user and a port", "webdavs://bob@h:8443/d/", "webdavs://bob@h:8443/d/"},
    {"ssh with a user and a port", "ssh://alice@host:2222", "ssh://alice@host:2222"},
    {"sftp on an IPv6 host with a zone", "sftp://[fe80::1%25eth0]:22", "sftp://[fe80::1%25eth0]:22"},
    {"rdp", "rdp://desk.example.com:3389", "rdp://desk.example.com:3389"},
    {"vnc", "vnc://desk:5901", "vnc://desk:5901"},
    {"a scheme in capitals", "SMB://Server/Share", "SMB://Server/Share"},
    {"a query and a fragment", "https://h/p?a=b@c#frag", "https://h/p?a=b@c#frag"},
    // Typed as a share: kept as the smb URL it names.
    {"a bare host", "192.168.1.5", "smb://192.168.1.5"},
    {"a share without a scheme, in blanks", "  server/share \t", "smb://server/share"},
    {"a host and a port without a scheme", "server:445/share", "smb://server:445/share"},
    {"a Windows share", "\\\\server\\share\\dir", "smb://server/share/dir"},
    {"a Windows share with a colon and an @ in its path", "\\\\server\\a:b@c", nullptr},
    {"a long Windows share", "\\\\?\\UNC\\server\\share", "smb://server/share"},
    {"two leading slashes", "//server/share", "smb://server/share"},
    // Passwords: the place kept without them.
    {"with a scheme", "smb://dave:Zq9pw@srv/share", "smb://dave@srv/share"},
    {"without a scheme: a scheme with its slashes missing", "dave:Zq9pw@srv/share", nullptr},
    {"after blanks", "  //dave:Zq9pw@srv", "smb://dave@srv"},
    {"no user", ":Zq9pw@srv/share", "smb://srv/share"},
    {"an empty password", "smb://dave:@srv/share", "smb://dave@srv/share"},
    {"a Windows share", "\\\\dave:Zq9pw@srv\\share", nullptr},
    {"a long Windows share", "\\\\?\\UNC\\dave:Zq9pw@srv\\share", nullptr},
    {"a long Windows path", "\\\\?\\dave:Zq9pw@srv\\share", nullptr},
    {"two leading slashes", "//dave:Zq9pw@srv/share", "smb://dave@srv/share"},
    {"a session", "ssh://dave:Zq9pw@srv:2222", "ssh://dave@srv:2222"},
    {"an IPv6 host", "webdavs://dave:Zq9pw@[::1]/d", "webdavs://dave@[::1]/d"},
    {"an @ in an IPv6 zone", "webdavs://dave:Zq9pw@[::1%25@x]/d", nullptr},
    {"a scheme in capitals", "SMB://dave:Zq9pw@h", "SMB://dave@h"},
    {"a colon in the path after it", "dave:Zq9pw@s:/w@s", nullptr},
    {"vnc without a user", "vnc://:Zq9pw@desk:5901", "vnc://desk:5901"},
    // A look-alike of "@" is no user name's.
    {"fullwidth at sign in the user name", "smb://x\uFF20dave:Zq9pw@srv/share", nullptr},
    {"fullwidth at sign without a scheme", "x\uFF20dave:Zq9pw@srv/share", nullptr},
    {"fullwidth at sign in a Windows share", "\\\\x\uFF20dave:Zq9pw@h", nullptr},
    // No host: the password would be kept in a query, a fragment or a path.
    {"an empty host before a query", "smb://?dave:Zq9pw@srv/share", nullptr},
    {"an empty host before a fragment", "smb://#dave:Zq9pw@srv", nullptr},
    {"an sftp address with an empty host", "sftp://?dave:Zq9pw@srv", nullptr},
    {"four slashes", "smb:////dave:Zq9pw@srv/share", nullptr},
    {"backslashes then a slash", "\\\\/dave:Zq9pw@srv/share", nullptr},
    {"one slash after the scheme", "smb:/dave:Zq9pw@srv/share", nullptr},
    {"a Windows drive", "\\\\?\\C:\\dave:Zq9pw@srv", nullptr},
    // A user part that still holds a colon, or what stands for one.
    {"fullwidth separators", "dave\uFF20corp\uFF1AZq9pw@srv/share", nullptr},
    {"fullwidth separators the other way", "dave\uFF1AZq9pw\uFF20corp@srv/share", nullptr},
    {"a fullwidth colon", "smb://dave\uFF1AZq9pw@srv/share", nullptr},
    {"a small colon", "smb://dave\uFE55Zq9pw@srv/share", nullptr},
    {"a ratio sign", "smb://dave\u2236Zq9pw@srv/share", nullptr},
    {"a modifier letter colon", "smb://dave\uA789Zq9pw@srv/share", nullptr},
    {"a triangular colon", "smb://dave\u02D0Zq9pw@srv/share", nullptr},
    {"an encoded colon", "dave%3AZq9pw@srv/share", nullptr},
    {"an encoded fullwidth colon", "smb://dave%EF%BC%9AZq9pw@srv/share", nullptr},
    {"a colon encoded twice", "smb://dave%253AZq9pw@srv/share", nullptr},
    // What the reader cannot read as a place.
    {"a fullwidth at sign before the host", "smb://dave:Zq9pw\uFF20srv/share", nullptr},
    {"fullwidth separators only", "smb://dave\uFF1AZq9pw\uFF20srv/share", nullptr},
    {"# in the password", "smb://dave:Zq9#pw@srv/share", nullptr},
    {"? in the password", "smb://dave:Zq9?pw@srv/share", nullptr},
    {"/ in the password", "smb://dave:Zq9/pw@srv/share", nullptr},
    {"[ in the password", "smb://dave:Zq9[pw@srv/share", "smb://dave@srv/share"},
    {"@ in the password: the user part ends at the last @", "ssh://dave:Zq9@pw@h", "ssh://dave@h"},
    {"in quotes", "\"smb://dave:Zq9pw@srv/share\"", nullptr},
    {"in angle brackets", "<smb://dave:Zq9pw@srv/share>", nullptr},
    {"in parentheses", "(smb://dave:Zq9pw@srv/share)", nullptr},
    {"led by U+034F", "\u034Fsmb://dave:Zq9pw@srv/share", nullptr},
    {"led by U+115F", "\u115Fsmb://dave:Zq9pw@srv/share", nullptr},
    {"led by U+3164", "\u3164smb://dave:Zq9pw@srv/share", nullptr},
    {"led by U+2800", "\u2800smb://dave:Zq9pw@srv/share", nullptr},
    {"led by U+E0020", "\U000E0020smb://dave:Zq9pw@srv/share", nullptr},
    {"led by U+200B", "\u200Bsmb://dave:Zq9pw@h", nullptr},
    {"led by a line break", "\nsmb://dave:Zq9pw@h", nullptr},
    {"a space before ://", "smb ://dave:Zq9pw@srv/share", nullptr},
    {"an address in the query", "dave:Zq9pw@srv/share?x=http://y", nullptr},
    {"an address in the query of a share", "h/x?next=http://dave:Zq9pw@y", nullptr},
    {"a port holding an @", "u@h:p@x", nullptr},
    // The fuzz target's finding of an earlier round.
    {"a fullwidth at sign before an ASCII password",
     "\uFFFDpw\uFF20\uFFFDr\uFFFD\uFFFD\uFF1Apsmb:b:Zq9@/b\uFFFD//vre", nullptr},
    // The host and port a URL reader reads: the place as typed, whatever was meant.
    {"digits and / after a colon", "smb://dave:12/Zq9@srv/share", "smb://dave:12/Zq9@srv/share"},
};

void expectSamePlace(const NetworkTool::Target& kept, const NetworkTool::Target& typed)
{
    EXPECT_EQ(kept.scheme, typed.scheme);
    EXPECT_EQ(kept.user, typed.user);
    EXPECT_EQ(kept.host, typed.host);
    EXPECT_EQ(kept.port, typed.port);
    EXPECT_EQ(kept.text, typed.text);
    EXPECT_EQ(kept.action, typed.action);
    EXPECT_EQ(NetworkTool::mountUri(kept), NetworkTool::mountUri(typed));
    EXPECT_EQ(NetworkTool::openUri(kept), NetworkTool::openUri(typed));
    EXPECT_TRUE(kept.password.isEmpty());
}

} // namespace

TEST(NetworkAddress, EveryFormIsKeptAsTheSamePlaceWithoutItsPasswordOrRefused)
{
    for (const Form& form : forms) {
        SCOPED_TRACE(std::string(form.what) + ": " + form.typed);
        const QString typed = u(form.typed);
        const std::optional<QString> kept = NetworkTool::storedAddress(typed);
        if (!form.kept) {
            EXPECT_FALSE(kept.has_value()) << kept->toStdString();
            continue;
        }
        EXPECT_TRUE(kept.has_value());
        if (!kept)
            continue;
        EXPECT_EQ(*kept, u(form.kept));
        const std::optional<NetworkTool::Target> read = NetworkTool::parse(typed);
        const std::optional<NetworkTool::Target> again = NetworkTool::parse(*kept);
        EXPECT_TRUE(read && again);
        if (!read || !again)
            continue;
        EXPECT_EQ(read->text, *kept);
        expectSamePlace(*again, *read);
        EXPECT_EQ(NetworkTool::mountUri(*again), NetworkTool::mountUri(*read));
        EXPECT_EQ(NetworkTool::storedAddress(*kept), kept) << "kept again as it is";
        // No reading of what is kept holds the password: as it stands,
        // NFKC-folded, percent-decoded once or twice.
        for (const QString& reading : NetworkAddress::readings(*kept)) {
            EXPECT_FALSE(reading.contains(secret, Qt::CaseInsensitive) && read->password.contains(secret))
                << reading.toStdString();
            EXPECT_TRUE(QUrl(reading).password().isEmpty()) << reading.toStdString();
        }
        // The password typed goes to the mount, in memory.
        if (read->password.contains(secret)) {
            EXPECT_TRUE(read->password.startsWith(secret));
        }
    }
}

TEST(NetworkAddress, ReadingsFoldAndDecodeTwiceInEveryOrder)
{
    // "％253A": folded, then decoded twice.
    EXPECT_TRUE(NetworkAddress::holdsColon(u("dave\uFF05253Apw")));
    EXPECT_TRUE(NetworkAddress::holdsColon(u("dave%25EF%25BC%259Apw")));
    EXPECT_TRUE(NetworkAddress::holdsColon(u("dave\uFE13pw"))); // NFKC folds it to ":"
    EXPECT_FALSE(NetworkAddress::holdsColon(u("alice\uFF20corp")));
    // Only "%" and two hex digits are an escape: a lenient decoder reads "%1*" as ":".
    EXPECT_FALSE(NetworkAddress::holdsColon(u("\uFF05r51*2")));
}
