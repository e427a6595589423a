/*
 * Checks three layers that build on each other: the rule choosing English from a stored value and
 * the preferred languages, the derivation of those languages from environment strings, and the
 * JSON-backed settings store. The store is process-wide, so its fixture points it at a file in a
 * temporary directory before a test and away again afterwards. Writes reach the file later than
 * set() returns, so tests that inspect the file call sync() or waitUntilWritten() first. The
 * locking tests run a second thread that holds the store's lock file, which makes the timing of a
 * save observable.
 */
#include "core/JsonSettingsFormat.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "platform/SystemLanguages.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Another process's hold on the store's lock file: taken before the constructor
// returns, let go after `hold`.
class StoreLockHolder {
public:
    StoreLockHolder(const QString& storePath, std::chrono::milliseconds hold)
        : thread_([this, storePath, hold] {
              QLockFile lock(storePath + QStringLiteral(".lock"));
              // Zero turns off expiry by age, so the lock is not taken for stale however long the
              // hold lasts.
              lock.setStaleLockTime(0);
              locked_ = lock.lock();
              std::this_thread::sleep_for(hold);
              // Set before unlocking, so that whoever gets the lock next is certain to see
              // released() as true. The other order would let a save finish while the flag still
              // read false.
              released_ = true;
              lock.unlock();
          })
    {
        // Without this wait a test could call set() before the lock is held, and the save would go
        // through unhindered.
        while (!locked_)
            std::this_thread::yield();
    }
    // The thread uses this object's atomics, so it must end before they are destroyed.
    ~StoreLockHolder() { join(); }
    bool released() const { return released_; }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> locked_{false};
    std::atomic<bool> released_{false};
    // Declared last because members are initialized in this order: the thread starts at once and
    // writes both flags, which must exist by then.
    std::thread thread_;
};

TEST(LangRule, Table)
{
    // An invalid QVariant means nothing is stored, and the first preferred language then decides:
    // {"de-DE", "fr"} gives English although French comes second.
    const struct {
        QVariant stored;
        QStringList preferred;
        bool english;
    } cases[] = {
        {QVariant(), {"fr-CA", "en"}, false},
        {QVariant(), {"fr"}, false},
        {QVariant(), {"fr-CH"}, false},
        {QVariant(), {"de-DE", "fr"}, true},
        {QVariant(), {"en-US"}, true},
        {QVariant(), {}, false},                       // no preferred language at all
        {QVariant(true), {"fr-FR"}, true},             // a stored choice wins
        {QVariant(false), {"en"}, false},
        {QVariant(QStringLiteral("yes")), {"fr"}, false}, // a text is not a choice
        {QVariant(QStringLiteral("true")), {"en"}, true},
        {QVariant(), {"FR"}, true},                    // the test is case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lang::decide(c.stored, c.preferred), c.english) << c.preferred.join(',').toStdString();
}

TEST(SystemLanguages, FromEnvironment)
{
    using Platform::preferredLanguagesFrom;
    EXPECT_EQ(preferredLanguagesFrom("", "", "", "fr_CA.UTF-8"), QStringList{"fr-CA"});
    // The first argument is a colon-separated list that takes precedence over the locale in the
    // last one. The extra parentheses keep the macro from splitting its arguments at the comma
    // inside the braces.
    EXPECT_EQ(preferredLanguagesFrom("de:fr", "", "", "fr_FR.UTF-8"), (QStringList{"de", "fr"}));
    // The second argument beats the third and fourth. The encoding suffix is dropped and the
    // underscore becomes a hyphen.
    EXPECT_EQ(preferredLanguagesFrom("", "en_GB.UTF-8", "fr_FR", "fr_FR"), QStringList{"en-GB"});
    EXPECT_EQ(preferredLanguagesFrom("", "", "", "C.UTF-8"), QStringList{});
    EXPECT_EQ(preferredLanguagesFrom("fr", "", "", "C"), QStringList{}); // LANGUAGE is ignored under C
    EXPECT_EQ(preferredLanguagesFrom("", "", "", ""), QStringList{});
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { Settings::useStore(QString::fromStdString(dir.file("prefs/tarvelo.json"))); }
    // Runs while dir still exists, so the store has left the test's file before the directory
    // object is destroyed.
    void TearDown() override { Settings::useStore(QString::fromStdString(dir.file("other.json"))); }
    TempDir dir;
};

TEST_F(SettingsStore, TypedReadsFallBackToDefaults)
{
    EXPECT_EQ(Settings::getInt("Panes", 2), 2);
    Settings::set("Panes", QStringLiteral("3"));
    // The text "3" is not converted, so the default 2 comes back; a stored true is refused as an
    // integer in the same way below.
    EXPECT_EQ(Settings::getInt("Panes", 2), 2);
    Settings::set("Panes", 3);
    EXPECT_EQ(Settings::getInt("Panes", 2), 3);
    Settings::set("Panes", true);
    EXPECT_EQ(Settings::getInt("Panes", 2), 2);

    Settings::set("ShowHidden", 1);
    // Asking with both defaults shows that the stored 1 is ignored: a conversion to true would
    // pass the first check but fail the second.
    EXPECT_TRUE(Settings::getBool("ShowHidden", true));
    EXPECT_FALSE(Settings::getBool("ShowHidden", false));
    Settings::set("ShowHidden", false);
    EXPECT_FALSE(Settings::getBool("ShowHidden", true));

    // Setting an invalid QVariant removes the key.
    Settings::set("ShowHidden", QVariant());
    EXPECT_FALSE(Settings::contains("ShowHidden"));
    EXPECT_TRUE(Settings::getBool("ShowHidden", true));
}

TEST_F(SettingsStore, ListsAndMapsWithAForeignElementReadAsAbsent)
{
    Settings::set("Favorites", QStringList{"/a", "/b"});
    EXPECT_EQ(Settings::stringList("Favorites").value(), (QStringList{"/a", "/b"}));
    Settings::set("Favorites", QVariantList{QStringLiteral("/a"), 5});
    // One number among the texts voids the whole list; the result is not a shortened {"/a"}.
    EXPECT_FALSE(Settings::stringList("Favorites").has_value());

    Settings::set("Visits", QVariantMap{{"/a", 3}, {"/b", 1}});
    ASSERT_TRUE(Settings::intMap("Visits").has_value());
    EXPECT_EQ(Settings::intMap("Visits")->value("/a"), 3);
    Settings::set("Visits", QVariantMap{{"/a", 3}, {"/b", QStringLiteral("x")}});
    EXPECT_FALSE(Settings::intMap("Visits").has_value());
}

TEST_F(SettingsStore, FileIsPrivateJsonAndKeepsTypesAcrossReopen)
{
    Settings::set("Panes", 4);
    Settings::set("English", true);
    Settings::set("LeftTabs", QStringList{"/home", "::home"});
    const QString path = Settings::storePath();
    // The file must be written before its mode and contents are examined.
    Settings::sync();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("prefs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map;
    ASSERT_TRUE(JsonSettingsFormat::read(file, map));
    // Stored as an int, but JSON integers are read back as 64-bit values, so typed reads have to
    // accept LongLong too.
    EXPECT_EQ(map.value("Panes").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("English").typeId(), QMetaType::Bool);

    // Panes is absent in this other store, so the default 2 shows that the switch took effect
    // before the first store is reopened.
    Settings::useStore(QString::fromStdString(dir.file("other.json")));
    EXPECT_EQ(Settings::getInt("Panes", 2), 2);
    Settings::useStore(path);
    EXPECT_EQ(Settings::getInt("Panes", 2), 4);
    EXPECT_TRUE(Settings::getBool("English", false));
    EXPECT_EQ(Settings::stringList("LeftTabs").value(), (QStringList{"/home", "::home"}));
}

// Saving waits for the file's lock and the disk; callers must not. While another
// process holds the lock, set() returns at once and reads see the new value; the
// file gets it once the lock is free.
TEST_F(SettingsStore, WritesBehindWithoutWaitingForTheFile)
{
    // Saving once first leaves the store's directory in place for the lock file and no earlier
    // save pending when the holder starts.
    Settings::set("Panes", 1);
    Settings::sync();
    const QString path = Settings::storePath();
    StoreLockHolder holder(path, std::chrono::seconds(2));
    Settings::set("Panes", 3);
    // Had set() waited for the lock, the two-second hold would be over and the flag true.
    EXPECT_FALSE(holder.released()) << "set() waited for the file's lock";
    EXPECT_EQ(Settings::getInt("Panes", 2), 3);
    holder.join();
    Settings::sync();
    QSettings file(path, JsonSettingsFormat::format());
    EXPECT_EQ(file.value("Panes").toInt(), 3);
}

// A caller that counts the process's descriptors waits for the save in flight:
// afterwards the change is in the file and neither the file nor its lock is open.
TEST_F(SettingsStore, WaitingForTheWriterLeavesNothingOpen)
{
    Settings::set("Panes", 1);
    Settings::sync();
    const QString path = Settings::storePath();
    StoreLockHolder holder(path, std::chrono::milliseconds(300));
    Settings::set("Panes", 3);
    Settings::waitUntilWritten();
    EXPECT_TRUE(holder.released()) << "returned while the save was still waiting for the lock";
    // The holder's lock file is open in this same process, so it must be closed before the
    // descriptors are scanned.
    holder.join();
    QSettings file(path, JsonSettingsFormat::format());
    EXPECT_EQ(file.value("Panes").toInt(), 3);
    const std::string store = QFile::encodeName(path).toStdString();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload yields an empty path instead of throwing if a descriptor has
        // closed since it was listed.
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        EXPECT_NE(target, store);
        EXPECT_NE(target, store + ".lock");
    }
}

// Another running instance writes the same file: after a sync this instance sees
// its keys, and keeps its own change made meanwhile.
TEST_F(SettingsStore, SyncTakesInAnotherInstancesWrites)
{
    Settings::set("Panes", 2);
    Settings::sync();
    {
        QSettings other(Settings::storePath(), JsonSettingsFormat::format());
        other.setValue("Opacity", 70);
        other.sync();
    }
    Settings::set("Appearance", 2);
    Settings::sync();
    // The defaults differ from the stored values, so a key lost in the merge would show up as 100
    // or 0.
    EXPECT_EQ(Settings::getInt("Opacity", 100), 70);
    EXPECT_EQ(Settings::getInt("Appearance", 0), 2);
    EXPECT_EQ(Settings::getInt("Panes", 0), 2);
    // Values read back with the types the file gives them, before and after saving.
    Settings::set("Geometry", QByteArray("\x01\x02"));
    // The byte array already reads as text here, with no sync in between.
    EXPECT_EQ(Settings::value("Geometry").typeId(), QMetaType::QString);
}

} // namespace
