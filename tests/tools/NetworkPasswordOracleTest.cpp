// Every typed network address is kept as the place it names or refused, and
// nothing the parser gives out holds a password by an oracle of its own: any
// text between a colon (or a look-alike, or an encoded one) and a later "@" in
// one segment, whatever a URL reader makes of it.
#include "support/PasswordLeaks.h"
#include "support/PasswordOracle.h"
#include "tools/NetworkTool.h"

#include <gtest/gtest.h>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// What the parser must do with a typed address.
enum class Outcome {
    Refused,
    Kept,   // kept as `kept`
    Either, // kept or refused: only the oracle judges it
};

struct Case {
    QString what;
    QString typed;
    Outcome outcome = Outcome::Either;
    QString kept;
};

Case refused(const QString& what, const QString& typed) { return {what, typed, Outcome::Refused, {}}; }
Case kept(const QString& what, const QString& typed, const QString& as) { return {what, typed, Outcome::Kept, as}; }
Case either(const QString& what, const QString& typed) { return {what, typed, Outcome::Either, {}}; }

const char* const allSchemes[] = {"smb",     "cifs",    "afp", "nfs",  "http", "https", "webdav", "webdavs",
                                  "ssh",     "sftp",    "ftp", "ftps", "dav",  "davs",  "vnc",    "rdp"};

// Everything a reader may take for the colon before a password.
std::vector<std::pair<const char*, QString>> colonLookAlikes()
{
    std::vector<std::pair<const char*, QString>> out = {
        {"a fullwidth colon", u("\uFF1A")},
        {"a small colon", u("\uFE55")},
        {"a vertical colon", u("\uFE13")},
        {"an encoded colon", u("%3A")},
        {"a colon encoded twice", u("%253A")},
        {"a colon encoded three times", u("%25253A")},
        {"an encoded fullwidth colon", u("%EF%BC%9A")},
        {"a fullwidth percent before a colon encoded twice", u("\uFF05253A")},
        {"a dot and a combining dot above", u(".\u0307")},
        {"a digit and a combining diaeresis", u("1\u0308")},
        {"an encoded combining dot after a dot", u(".%CC%87")},
        {"the invisible tag colon", u("\U000E003A")},
    };
    for (char32_t c : {0x02D0, 0x02F8, 0x0589, 0x05C3, 0x0703, 0x0704, 0x0903, 0x0A83, 0x1361, 0x1365,
                       0x1366, 0x16EC, 0x1803, 0x1804, 0x1809, 0x17D6, 0x0F14, 0x205A, 0x205D, 0x22EE,
                       0x2236, 0x2237, 0x2982, 0xA4FD, 0xA6F4, 0xA789, 0xFE30})
        out.emplace_back("a look-alike", QString::fromUcs4(&c, 1));
    return out;
}

// Forms that hold a password after "{}" (a colon or what stands for one).
const char* const passwordForms[] = {
    "smb://dave{}Zq9pw@srv/share",
    "dave{}Zq9pw@srv/share",
    "  dave{}Zq9pw@srv",
    "//dave{}Zq9pw@srv/share",
    "\\\\dave{}Zq9pw@srv\\share",
    "\\\\?\\UNC\\dave{}Zq9pw@srv\\share",
    "\\\\?\\dave{}Zq9pw@srv\\share",
    "\\\\?\\UNC/dave{}Pw9Qz7@srv/share",
    "ssh://dave{}Zq9pw@srv:2222",
    "webdavs://dave{}Zq9pw@[::1]/d",
    "davs:/dave{}S3cret@srv",
    "vnc://{}Zq9pw@desk:5901",
    "smb://CORP\\dave{}Zq9pw@fs01/dept",
    "smb://srv/My Share/dave{}Zq9pw@x",
    "https://h/p?a=dave{}Zq9pw@x#f",
    "https://h/p#dave{}Zq9pw@x",
    "smb://dave{}Zq9pw%40corp@srv/share",
};

std::vector<Case> cases()
{
    std::vector<Case> out;

    // Long Windows forms other than "\\?\UNC\" with backslashes only.
    for (const char* typed :
         {"\\\\?\\UNC/dave:Pw9Qz7@srv/share", "\\\\?\\unc/dave:Pw9Qz7@srv/share", "\\\\?\\UNC/dave:Pw9Qz7@srv\\share",
          "\\\\?\\\uFF35\uFF2E\uFF23\\dave:Pw9Qz7@srv\\share", "\\\\?\\GLOBALROOT\\dave:Pw9Qz7@srv\\share",
          "\\\\?\\UNC/srv/share", "\\\\?\\C:\\dave:Pw9Qz7@srv", "\\\\?\\srv\\share", "\\\\srv/share",
          "\\\\/dave:Zq9pw@srv/share"})
        out.push_back(refused(u("a long Windows form"), u(typed)));

    // A scheme with its slashes wrong, whatever the scheme.
    for (const char* scheme : allSchemes) {
        out.push_back(refused(u("one slash"), u(scheme) + u(":/dave:S3cret@srv")));
        out.push_back(refused(u("no slash"), u(scheme) + u(":server/share")));
    }
    for (const char* typed : {"DAV:/dave:S3cret@srv", "smb:////dave:Zq9pw@srv/share", "smb ://dave:Zq9pw@srv/share"})
        out.push_back(refused(u("a misshapen scheme"), u(typed)));

    // Plain addresses of every scheme, kept as typed.
    for (const char* scheme : allSchemes) {
        const QString s = u(scheme) + u("://");
        for (const char* rest :
             {"server/My Documents/Sub Folder", "CORP\\alice@fs01.example.com/dept/{draft} \"v2\" | old",
              "alice%40example.com@[2001:db8::5]:8443/a b/c@d", "b\u00FCcher.example/\u00DCn\u00EFcode p\u00E4th?q=a b#frag c",
              "server:445/share/user@domain", "[fe80::1%25eth0]/share/a@b", "CORP;alice@nas/share%20x/%zz/100%",
              "host/p?a=b@c#frag"})
            out.push_back(kept(u("plain"), s + u(rest), s + u(rest)));
    }
    // Plain shares typed without a scheme.
    for (const auto& [typed, as] : std::initializer_list<std::pair<const char*, const char*>>{
             {"server/My Share/Sub Folder", "smb://server/My Share/Sub Folder"},
             {"\\\\server\\My Share\\Sub Folder", "smb://server/My Share/Sub Folder"},
             {"\\\\?\\UNC\\server\\My Share", "smb://server/My Share"},
             {"\\\\?\\unc\\server\\share", "smb://server/share"},
             {"//server/My Share", "smb://server/My Share"},
             {"CORP\\alice@fs01/dept", "smb://CORP\\alice@fs01/dept"},
             {"  server/share \t", "smb://server/share"},
             {"192.168.1.5", "smb://192.168.1.5"},
             {"server:445/share", "smb://server:445/share"},
             {"\\\\srv\\a%41\\b?c#d", "smb://srv/a%2541/b%3Fc%23d"},
             {"\\\\srv\\100%\\{x} \"y\" | z", "smb://srv/100%/{x} \"y\" | z"},
         })
        out.push_back(kept(u("a plain share"), u(typed), u(as)));

    // Symbols before an "@" in a path: nothing in them reads as a colon.
    for (const char* typed : {"smb://srv/share/\u2605 project@home", "smb://srv/\u20ACuro@2024", "smb://srv/Caf\u00E9\u2122@work",
                              "smb://srv/x\uFF081\uFF09@y", "smb://srv/\u00AB\u00A0a\u00A0\u00BB@y", "smb://srv/a\u2013b@y"})
        out.push_back(kept(u("a symbol before an @"), u(typed), u(typed)));
    // Punctuation of other scripts and mathematical signs before an "@": the
    // kinds colon look-alikes belong to, refused as a whole.
    for (const char* typed : {"smb://srv/\u00A1hola@x", "smb://srv/a\u00B7b@x", "smb://srv/a\u2261b@x",
                              "smb://srv/a%C2%A1b@x"})
        out.push_back(refused(u("a sign of the kinds drawn like a colon before an @"), u(typed)));

    // Passwords before the host: the place kept without them.
    for (const auto& [typed, as] : std::initializer_list<std::pair<const char*, const char*>>{
             {"smb://dave:Zq9pw@srv/share", "smb://dave@srv/share"},
             {"//dave:Zq9pw@srv/share", "smb://dave@srv/share"},
             {"ssh://dave:Zq9pw@srv:2222", "ssh://dave@srv:2222"},
             {"webdavs://dave:Zq9pw@[::1]/d", "webdavs://dave@[::1]/d"},
             {"smb://CORP\\alice:Zq9pw@fs01/dept", "smb://CORP\\alice@fs01/dept"},
             {"smb://alice%40example.com:Zq9pw@srv/s", "smb://alice%40example.com@srv/s"},
             {"smb://dave:Zq9@pw@srv/share", "smb://dave@srv/share"},
             {":Zq9pw@srv/share", "smb://srv/share"},
             {"vnc://:Zq9pw@desk:5901", "vnc://desk:5901"},
         })
        out.push_back(kept(u("a password"), u(typed), u(as)));

    // A bare user and password read as a scheme with its slashes wrong, or as a share.
    out.push_back(either(u("a password without a scheme"), u("dave:Zq9pw@srv/share")));

    // Colons and their look-alikes where the password's colon stands.
    for (const auto& [what, colon] : colonLookAlikes())
        for (const char* form : passwordForms)
            out.push_back(either(u(what), u(form).replace(u("{}"), colon)));
    for (const char* form : passwordForms)
        out.push_back(either(u("a colon"), u(form).replace(u("{}"), u(":"))));

    // The fuzz target's findings: a combining mark with no letter before it, in
    // a path, a query or a fragment (a share's "?" kept as "%3F" included); a
    // backslash the mount address encodes; an encoded mark whose base is an
    // encoded letter.
    for (const char* typed : {"smb://h/a!\u0595pw@x", "h?\u0317pw@x", "smb://h/b@\u0312pw@x", "smb://h/\uFFFD\u06E4pw@x",
                              "smb://h/p#\u064Bpw@x", "smb://srv/a:b\\c@d", "\\\\s\\p?\u059Apw@x"})
        out.push_back(either(u("found by fuzzing"), u(typed)));
    out.push_back(kept(u("found by fuzzing"), u("smb://h/%C5%86%DE%AApw@x"), u("smb://h/%C5%86%DE%AApw@x")));

    // The last round's forms, whatever is now made of them.
    for (const char* typed : {
             "smb://[fe80::1]/share/a@b", "ftp://host:21/pub/file@v2.tar",
             "https://cloud.example.com/remote.php/webdav/alice%40example.com/", "smb://nas/a%3Ab",
             "smb://alice@nas/share", "SMB://Server/Share", "\\\\server\\a:b@c", "smb://dave:@srv/share",
             "webdavs://dave:Zq9pw@[::1%25@x]/d", "SMB://dave:Zq9pw@h", "dave:Zq9pw@s:/w@s",
             "smb://x\uFF20dave:Zq9pw@srv/share", "x\uFF20dave:Zq9pw@srv/share", "\\\\x\uFF20dave:Zq9pw@h",
             "smb://?dave:Zq9pw@srv/share", "smb://#dave:Zq9pw@srv", "sftp://?dave:Zq9pw@srv",
             "dave\uFF20corp\uFF1AZq9pw@srv/share", "dave\uFF1AZq9pw\uFF20corp@srv/share",
             "smb://dave:Zq9pw\uFF20srv/share", "smb://dave\uFF1AZq9pw\uFF20srv/share", "smb://dave:Zq9#pw@srv/share",
             "smb://dave:Zq9?pw@srv/share", "smb://dave:Zq9/pw@srv/share", "smb://dave:Zq9[pw@srv/share",
             "\"smb://dave:Zq9pw@srv/share\"", "<smb://dave:Zq9pw@srv/share>", "(smb://dave:Zq9pw@srv/share)",
             "\u034Fsmb://dave:Zq9pw@srv/share", "\u115Fsmb://dave:Zq9pw@srv/share", "\u3164smb://dave:Zq9pw@srv/share",
             "\u2800smb://dave:Zq9pw@srv/share", "\U000E0020smb://dave:Zq9pw@srv/share", "\u200Bsmb://dave:Zq9pw@h",
             "\nsmb://dave:Zq9pw@h", "dave:Zq9pw@srv/share?x=http://y", "h/x?next=http://dave:Zq9pw@y", "u@h:p@x",
             "\uFFFDpw\uFF20\uFFFDr\uFFFD\uFFFD\uFF1Apsmb:b:Zq9@/b\uFFFD//vre", "smb://dave:12/Zq9@srv/share",
             "ssh://-oProxyCommand=x@h", "sftp://-l@host", "ssh://bad%20user@h", "smb://-h/share",
             "smb://dave\uFE55Zq9pw@srv/share", "smb://dave\u2236Zq9pw@srv/share", "smb://dave\uA789Zq9pw@srv/share",
         })
        out.push_back(either(u("the last round"), u(typed)));
    return out;
}

std::string trace(const Case& c) { return (c.what + u(": ") + c.typed).toStdString(); }

} // namespace

TEST(NetworkPasswordOracle, FindsThePasswordsItMust)
{
    using PasswordOracle::passwordSpans;
    const struct {
        const char* text;
        std::vector<const char*> spans;
    } cases[] = {
        {"smb://dave:pw@srv/share", {"pw"}},
        {"\\\\?\\UNC/dave:Pw9@srv/share", {"Pw9"}},
        {"a:b@c:d@e", {"b", "b@c:d", "d"}},
        {"dave:@srv", {""}},
        {"dave%25253AZq@srv", {"Zq"}},
        {"dave%EF%BC%9AZq@srv", {"Zq"}},
        {"dave\uFF05\uFF12\uFF15\uFF13\uFF21Zq@srv", {"Zq"}},
        {"dave.\u0307Zq@srv", {"Zq"}},
        {"dave.%CC%87Zq@srv", {"Zq"}},
        {"dave\U000E003AZq@srv", {"Zq"}},
        {"dave\u0903Zq@srv", {"Zq"}},
        {"x:Zq%40y", {"Zq"}},
        // Each segment on its own; a letter carries its marks.
        {"smb://h/a:b/c@d", {}},
        {"h\\a:b\\c@d", {}},
        {"smb://alice%40corp@nas/share", {}},
        {"smb://[fe80::1%25eth0]:445/a@b", {}},
        {"smb://caf\u00E9\u0301x@h", {}},
        {"smb://h/100%/x@y", {}},
        {"smb://h/%C5%86%DE%AApw@x", {}},
        {"smb://h/\u0146%DE%AApw@x", {}},
        {"smb://h/7%DE%AApw@x", {"pw"}},
        {"smb://h/p%3F\u059Apw@x", {"pw"}},
    };
    for (const auto& c : cases) {
        const QString text = u(c.text);
        std::vector<QString> found;
        for (const PasswordOracle::Span& span : passwordSpans(text))
            found.push_back(text.mid(span.from, span.to - span.from));
        std::vector<QString> expected;
        for (const char* span : c.spans)
            expected.push_back(u(span));
        EXPECT_EQ(found, expected) << c.text;
    }
    for (const auto& [what, colon] : colonLookAlikes()) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(PasswordOracle::holdsPassword(u("dave") + colon + u("pw@srv")));
    }
}

TEST(NetworkPasswordOracle, EveryAddressIsKeptAsItsPlaceOrRefusedAndNoneKeepsAPassword)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(trace(c));
        const QStringList leaks = PasswordLeaks::leaks(c.typed);
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(u("\n")).toStdString();
        const std::optional<QString> stored = NetworkTool::storedAddress(c.typed);
        switch (c.outcome) {
        case Outcome::Refused:
            EXPECT_FALSE(stored.has_value()) << stored->toStdString();
            break;
        case Outcome::Kept:
            // The table's own sanity: a plain address names a host and holds
            // no password by the oracle.
            EXPECT_FALSE(PasswordOracle::holdsPassword(c.kept));
            EXPECT_EQ(stored.value_or(u("(refused)")).toStdString(), c.kept.toStdString());
            break;
        case Outcome::Either:
            break;
        }
        if (!stored)
            continue;
        // What is kept is kept again as it is, and names the same place.
        EXPECT_EQ(NetworkTool::storedAddress(*stored).value_or(u("(refused)")).toStdString(), stored->toStdString());
        const std::optional<NetworkTool::Target> typed = NetworkTool::parse(c.typed);
        const std::optional<NetworkTool::Target> again = NetworkTool::parse(*stored);
        EXPECT_TRUE(typed && again);
        if (!typed || !again)
            continue;
        EXPECT_EQ(typed->text.toStdString(), stored->toStdString());
        EXPECT_EQ(again->text.toStdString(), stored->toStdString());
        EXPECT_TRUE(again->password.isEmpty());
        EXPECT_FALSE(again->host.isEmpty());
        EXPECT_EQ(NetworkTool::mountUri(*again).toStdString(), NetworkTool::mountUri(*typed).toStdString());
        EXPECT_EQ(NetworkTool::openUri(*again).toStdString(), NetworkTool::openUri(*typed).toStdString());
    }
}
