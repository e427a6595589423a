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
    // "\\?\" names a share only as "UNC" and backslashes.
    {"a long share in small letters", "\\\\?\\unc\\server\\share", "smb://server/share"},
    {"a long share with a slash", "\\\\?\\UNC/dave:Zq9pw@srv/share", nullptr},
    {"a long share in small letters with a slash", "\\\\?\\unc/dave:Zq9pw@srv/share", nullptr},
    {"a long share with a slash, then a backslash", "\\\\?\\UNC/dave:Zq9pw@srv\\share", nullptr},
    {"a long share with a slash and no password", "\\\\?\\UNC/srv/share", nullptr},
    {"a long share in fullwidth letters", "\\\\?\\\uFF35\uFF2E\uFF23\\dave:Zq9pw@srv\\share", nullptr},
    {"a long share in fullwidth letters without a password", "\\\\?\\\uFF35\uFF2E\uFF23\\srv\\share", nullptr},
    {"a device path", "\\\\?\\GLOBALROOT\\Device\\Mup\\dave:Zq9pw@srv\\share", nullptr},
    {"a long path to a host", "\\\\?\\srv\\share", nullptr},
    {"a Windows share holding a slash", "\\\\srv\\a/b", nullptr},
    {"a Windows share with a port", "\\\\srv:445\\share", nullptr},
    // A scheme with one slash, or none, names no host.
    {"davs with one slash", "davs:/dave:Zq9pw@srv", nullptr},
    {"dav with one slash", "dav:/dave:Zq9pw@srv", nullptr},
    {"DAV with one slash", "DAV:/dave:Zq9pw@srv", nullptr},
    {"ftps with one slash", "ftps:/dave:Zq9pw@srv", nullptr},
    {"vnc with one slash", "vnc:/dave:Zq9pw@srv", nullptr},
    {"rdp with one slash", "rdp:/dave:Zq9pw@srv", nullptr},
    {"webdav with one slash", "webdav:/dave:Zq9pw@srv", nullptr},
    {"sftp with one slash", "sftp:/dave:Zq9pw@srv", nullptr},
    {"a scheme without slashes", "smb:server", nullptr},
    {"a scheme and a slash without a password", "davs:/x", nullptr},
    {"an empty port", "smb://h:/share", nullptr},
    {"an empty port without a scheme", "h:/share", nullptr},
    {"a port too large", "smb://h:65536/share", nullptr},
    {"a port of six digits", "smb://h:000445/share", nullptr},
    {"the highest port", "smb://h:65535/share", "smb://h:65535/share"},
    {"a line break inside", "smb://h/a\nb", nullptr},
    {"a C1 control inside", "smb://h/a\u0085b", nullptr},
    {"DEL inside", "smb://h/a\x7f" "b", nullptr},
    {"an IPv6 host that is none", "smb://[fe80::1::2]/share", nullptr},
    {"a host led by -", "smb://-h/share", nullptr},
    {"a user led by -", "smb://-u@h/share", nullptr},
    // Plain addresses of every scheme, kept as typed: spaces, {}, ", |,
    // domain users, international hosts.
    {"smb with spaces", "smb://server/My Documents", "smb://server/My Documents"},
    {"afp with a space", "afp://mac.local/Macintosh HD", "afp://mac.local/Macintosh HD"},
    {"a Windows share with spaces", "\\\\server\\My Share\\Sub Folder", "smb://server/My Share/Sub Folder"},
    {"a long Windows share with spaces", "\\\\?\\UNC\\server\\My Share", "smb://server/My Share"},
    {"two slashes and spaces", "//server/My Share", "smb://server/My Share"},
    {"a bare share with spaces", "server/My Share", "smb://server/My Share"},
    {"a domain user with a backslash", "smb://CORP\\alice@fs01/dept", "smb://CORP\\alice@fs01/dept"},
    {"a domain user with a backslash and a password", "smb://CORP\\alice:Zq9pw@fs01/dept", "smb://CORP\\alice@fs01/dept"},
    {"a domain user with a semicolon and a password", "smb://CORP;alice:Zq9pw@fs01/dept", "smb://CORP;alice@fs01/dept"},
    {"braces, quotes and a bar", "smb://nas/{a} \"b\" |c|", "smb://nas/{a} \"b\" |c|"},
    {"cifs with a space", "cifs://nas/Public Files", "cifs://nas/Public Files"},
    {"nfs with a space", "nfs://nas/export/My Files", "nfs://nas/export/My Files"},
    {"http with a space", "http://h/dav/My Files/", "http://h/dav/My Files/"},
    {"https with braces", "https://h/dav/{x}/", "https://h/dav/{x}/"},
    {"webdav with a bar", "webdav://h/a|b", "webdav://h/a|b"},
    {"webdavs with quotes", "webdavs://h/\"a\"", "webdavs://h/\"a\""},
    {"ftp with a space", "ftp://h/pub/My File.txt", "ftp://h/pub/My File.txt"},
    {"ftps with a space", "ftps://h/My Files", "ftps://h/My Files"},
    {"davs with a space", "davs://h/My Files", "davs://h/My Files"},
    {"sftp with a space", "sftp://bob@h/home/bob/My Files", "sftp://bob@h/home/bob/My Files"},
    {"ssh with a port", "ssh://bob@h:22", "ssh://bob@h:22"},
    {"vnc with a query", "vnc://desk:5901?quality=high", "vnc://desk:5901?quality=high"},
    {"rdp with a user", "rdp://CORP\\alice@desk", "rdp://CORP\\alice@desk"},
    {"an international host", "smb://b\u00FCcher.example/Dokumente", "smb://b\u00FCcher.example/Dokumente"},
    {"a non-ASCII path", "smb://nas/Caf\u00E9 cr\u00E8me", "smb://nas/Caf\u00E9 cr\u00E8me"},
    {"an accented user", "smb://jos\u00E9@nas/s", "smb://jos\u00E9@nas/s"},
    {"a combining accent after a letter", "smb://jose\u0301@nas/s", "smb://jose\u0301@nas/s"},
    {"an @ encoded in the user and a password", "smb://alice%40example.com:Zq9pw@nas/s", "smb://alice%40example.com@nas/s"},
    {"a user of every allowed sign", "smb://a.b_c-d~e;f$g+h!i@nas", "smb://a.b_c-d~e;f$g+h!i@nas"},
    {"an empty user", "smb://@nas/s", "smb://nas/s"},
    {"an underscore in the host", "smb://my_nas/s", "smb://my_nas/s"},
    // A Windows path is literal text: what would read as an escape, a query or
    // a fragment is escaped, the rest kept.
    {"a Windows share with %, ? and #", "\\\\srv\\50%41 off\\a?b#c", "smb://srv/50%2541 off/a%3Fb%23c"},
    {"a Windows share with a lone %", "\\\\srv\\100% sure", "smb://srv/100% sure"},
    // A user part holds only what user names hold; look-alikes of ":" in it
    // are refused, whatever the list of known ones says.
    {"a Mongolian colon", "smb://dave\u1804Zq9pw@srv/share", nullptr},
    {"an Ethiopic colon", "smb://dave\u1365Zq9pw@srv/share", nullptr},
    {"an Ethiopic preface colon", "smb://dave\u1366Zq9pw@srv/share", nullptr},
    {"a Bamum colon", "smb://dave\uA6F4Zq9pw@srv/share", nullptr},
    {"a Z notation type colon", "smb://dave\u2982Zq9pw@srv/share", nullptr},
    {"a Khmer sign", "smb://dave\u17D6Zq9pw@srv/share", nullptr},
    {"a Tibetan mark", "smb://dave\u0F14Zq9pw@srv/share", nullptr},
    {"a tricolon", "smb://dave\u205DZq9pw@srv/share", nullptr},
    {"a vertical ellipsis", "smb://dave\u22EEZq9pw@srv/share", nullptr},
    {"a proportion sign", "smb://dave\u2237Zq9pw@srv/share", nullptr},
    {"a tag colon", "smb://dave\U000E003AZq9pw@srv/share", nullptr},
    {"a dot and a dot above", "smb://dave.\u0307Zq9pw@srv/share", nullptr},
    {"a Bengali visarga", "smb://dave\u0983Zq9pw@srv/share", nullptr},
    {"a Devanagari visarga", "smb://dave\u0903Zq9pw@srv/share", nullptr},
    {"a Lisu tone letter", "smb://dave\uA4FDZq9pw@srv/share", nullptr},
    {"a colon encoded three times", "smb://dave%25253AZq9pw@srv/share", nullptr},
    {"a mark after no letter", "smb://\u0301dave@srv/share", nullptr},
    {"a space encoded in the user", "smb://da%20ve@srv/share", nullptr},
    {"a stray % in the user", "smb://da%ve@srv/share", nullptr},
    {"an apostrophe in the user", "smb://o'brien@srv/share", "smb://o'brien@srv/share"},
    {"an encoded apostrophe in the user", "smb://o%27brien@srv/share", "smb://o%27brien@srv/share"},
    // A Windows device path and hosts with an empty label name no server.
    {"a Windows device path", "\\\\.\\UNC\\srv\\share", nullptr},
    {"a host that is a dot", "smb://./share", nullptr},
    {"a host led by a dot", "smb://.srv/share", nullptr},
    {"a host with an empty label", "smb://srv..lan/share", nullptr},
    // Kept text that still holds a colon, or a look-alike, before an "@" in one
    // segment: a password by its reading.
    {"a colon and an @ in a path segment", "smb://srv/share/dave:Zq9pw@x", nullptr},
    {"a colon and an @ in a query", "https://h/p?u=dave:Zq9pw@x", nullptr},
    {"an encoded colon and an @ in a path", "smb://srv/dave%3AZq9pw@x", nullptr},
    {"a colon and an encoded @ in a path", "smb://srv/dave:Zq9pw%40x", nullptr},
    {"a fullwidth colon and an @ in a path", "smb://srv/dave\uFF1AZq9pw@x", nullptr},
    {"a colon and an @ in different segments", "smb://srv/a:b/c@d", "smb://srv/a:b/c@d"},
    {"a colon after the @ in a segment", "smb://srv/c@d:e", "smb://srv/c@d:e"},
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

// What a program and the mount get: the user and host decoded, the URI
// encoded, never the password.
TEST(NetworkAddress, PartsAndUrisForTheMountAndTheApplication)
{
    const struct {
        const char* typed;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* mount;
        const char* open;
    } cases[] = {
        {"\\\\server\\My Share\\Sub Folder", "", "", "server", -1, "smb://server/My%20Share/Sub%20Folder",
         "smb://server/My%20Share/Sub%20Folder"},
        {"smb://server/My Documents", "", "", "server", -1, "smb://server/My%20Documents", "smb://server/My%20Documents"},
        {"smb://CORP\\alice:Zq9pw@fs01/dept", "CORP\\alice", "Zq9pw", "fs01", -1, "smb://CORP%5Calice@fs01/dept",
         "smb://CORP%5Calice@fs01/dept"},
        {"smb://alice%40example.com:Zq9%2Fpw@nas/s", "alice@example.com", "Zq9/pw", "nas", -1,
         "smb://alice%40example.com@nas/s", "smb://alice%40example.com@nas/s"},
        {"smb://nas/{a} \"b\" |c|", "", "", "nas", -1, "smb://nas/%7Ba%7D%20%22b%22%20%7Cc%7C",
         "smb://nas/%7Ba%7D%20%22b%22%20%7Cc%7C"},
        {"smb://b\u00FCcher.example/Caf\u00E9", "", "", "b\u00FCcher.example", -1, "smb://xn--bcher-kva.example/Caf%C3%A9",
         "smb://xn--bcher-kva.example/Caf%C3%A9"},
        {"\\\\srv\\50%41 off\\100% sure?#", "", "", "srv", -1, "smb://srv/50%2541%20off/100%25%20sure%3F%23",
         "smb://srv/50%2541%20off/100%25%20sure%3F%23"},
        {"https://bob:Zq9pw@h:8443/a b?q=x y#f g#h", "bob", "Zq9pw", "h", 8443, "davs://bob@h:8443/a%20b?q=x%20y#f%20g%23h",
         "https://bob@h:8443/a%20b?q=x%20y#f%20g%23h"},
        {"CIFS://Nas/s", "", "", "Nas", -1, "smb://nas/s", "cifs://nas/s"},
        {"webdav://h/d", "", "", "h", -1, "dav://h/d", "webdav://h/d"},
        {"ftp://dave:Zq9pw@h:21/pub", "dave", "Zq9pw", "h", 21, "ftp://dave@h:21/pub", "ftp://dave@h:21/pub"},
        {"sftp://bob@[fe80::1%25eth0]:22", "bob", "", "fe80::1%eth0", 22, "sftp://bob@[fe80::1%25eth0]:22",
         "sftp://bob@[fe80::1%25eth0]:22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<NetworkTool::Target> target = NetworkTool::parse(u(c.typed));
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->user, u(c.user));
        EXPECT_EQ(target->password, u(c.password));
        EXPECT_EQ(target->host, u(c.host));
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(NetworkTool::mountUri(*target), u(c.mount));
        EXPECT_EQ(NetworkTool::openUri(*target), u(c.open));
        // GIO reads it as a URI, with the path typed.
        EXPECT_TRUE(QUrl(NetworkTool::mountUri(*target), QUrl::StrictMode).isValid());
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
