/*
 * Checks that scope guards for the language, an environment variable, plain variables, a setting
 * and the settings store put back what they found, even when a fatal assertion leaves the function
 * early. The globals below are the state being guarded, and two helpers read and write the
 * environment variable without the guard. All of this state belongs to the process, so the tests
 * set their starting values and clear the setting and the variable they used.
 */
#include "core/Lang.h"
#include "core/Settings.h"
#include "support/ScopedSettings.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

const char* const variable = "TARVELO_SCOPED_STATE_TEST";

std::optional<QByteArray> environment()
{
    // Unset has to be told apart from empty, and qgetenv alone returns an empty array for both.
    return qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable)) : std::nullopt;
}

void setEnvironment(const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(variable, *value);
    else
        qunsetenv(variable);
}

int seam = 1;
int changedFreely = 1;
std::function<int()> hook;

// Each guard set, then a fatal failure before the end of the function, as an
// ASSERT that fails half-way through a test.
void failHalfWay()
{
    ScopedLanguage english(true);
    ScopedEnv env(variable, "during");
    ScopedValue value(seam, 2);
    ScopedValue function(hook, [] { return 3; });
    ScopedSetting setting(QStringLiteral("ScopedStateTest"), 4);
    // This guard only remembers the value; the plain assignment after it must be undone too.
    ScopedValue<int> kept(changedFreely);
    changedFreely = 6;
    // A failed ASSERT returns from the function, so the guards' destructors run here as they would
    // in a real test.
    ASSERT_TRUE(false) << "half-way";
    seam = 5; // never reached
}

} // namespace

TEST(ScopedState, AFailedAssertionLeavesNothingBehind)
{
    setEnvironment(std::nullopt);
    Settings::set(QStringLiteral("ScopedStateTest"), QVariant());
    ASSERT_FALSE(Lang::en());
    // Swallows the expected failure but fails if none comes or its text differs. The statement may
    // not use the test's locals.
    EXPECT_FATAL_FAILURE(failHalfWay(), "half-way");
    EXPECT_FALSE(Lang::en());
    EXPECT_EQ(environment(), std::nullopt);
    EXPECT_EQ(seam, 1);
    EXPECT_EQ(changedFreely, 1);
    EXPECT_FALSE(hook);
    EXPECT_FALSE(Settings::contains(QStringLiteral("ScopedStateTest")));
}

TEST(ScopedState, EnvironmentComesBackSetOrUnsetAsItWas)
{
    // An empty value is still a set variable, and stays one.
    const std::optional<QByteArray> states[] = {std::nullopt, QByteArray(""), QByteArray("before")};
    for (const std::optional<QByteArray>& before : states)
        for (const std::optional<QByteArray>& during : states) {
            setEnvironment(before);
            {
                ScopedEnv env(variable, during);
                EXPECT_EQ(environment(), during);
            }
            EXPECT_EQ(environment(), before) << before.value_or("<unset>").constData() << " / "
                                             << during.value_or("<unset>").constData();
        }
    setEnvironment(std::nullopt);
}

TEST(ScopedState, LanguageSettingAndStoreComeBackAsTheyWere)
{
    {
        ScopedLanguage english(true);
        {
            ScopedLanguage french(false);
            Lang::setForTesting(true); // a switch inside the scope
        }
        // The inner guard must return to the language it found on entry, English, whatever was
        // switched inside it.
        EXPECT_TRUE(Lang::en()) << "the outer scope's language, not French";
    }
    EXPECT_FALSE(Lang::en());

    const QString key = QStringLiteral("ScopedStateTest");
    Settings::set(key, QStringLiteral("kept"));
    {
        // An invalid QVariant removes the key for the scope.
        ScopedSetting removed(key, QVariant());
        EXPECT_FALSE(Settings::contains(key));
    }
    EXPECT_EQ(Settings::value(key), QVariant(QStringLiteral("kept")));
    Settings::set(key, QVariant());

    const QString store = Settings::storePath();
    QTemporaryDir dir;
    {
        ScopedStore other(dir.filePath(QStringLiteral("other.json")));
        EXPECT_EQ(Settings::storePath(), dir.filePath(QStringLiteral("other.json")));
    }
    EXPECT_EQ(Settings::storePath(), store);
}
