#include "selftest/SelfTest.h"

#include "core/JsonSettingsFormat.h"
#include "core/Lang.h"
#include "core/Settings.h"
#include "platform/PrivateTemp.h"
#include "selftest/SelfTestRegistry.h"

#include <QFile>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The interface language comes from the user's own store, read without opening
// it for writing, so that the run can use a scratch store for everything else.
QVariant storedLanguageChoice()
{
    QFile file(Settings::storePathForUser());
    QSettings::SettingsMap map;
    if (file.open(QIODevice::ReadOnly))
        JsonSettingsFormat::read(file, map);
    return map.value(QStringLiteral("English"));
}

// A scratch folder inside the private temporary root. A name that already exists
// was not made by this run and is left alone: the next free name is used instead.
std::string makeScratchRoot()
{
    const std::optional<std::string> base = PrivateTemp::root();
    if (!base)
        return {};
    const std::string stem = *base + "/tarvelo-selftest-" + std::to_string(::getpid());
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (::mkdir(candidate.c_str(), 0700) == 0)
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool makeFixtures(const SelfTestContext& ctx)
{
    bool ok = true;
    for (const char* folder : {"src", "src/sub", "dst", "dst2"})
        ok = ok && ::mkdir(ctx.path(folder).c_str(), 0755) == 0;
    ok = ok && writeTextFile(ctx.path("src/a.txt"), "bonjour");
    ok = ok && writeTextFile(ctx.path("src/sub/b.txt"), "salut");
    ok = ok && writeTextFile(ctx.path("src/big.bin"), std::string(3145728, '\0'));
    [[maybe_unused]] int linked = ::symlink("a.txt", ctx.path("src/link").c_str());
    return ok;
}

} // namespace

namespace SelfTest {

int run()
{
    const QVariant languageChoice = storedLanguageChoice();
    const std::string root = makeScratchRoot();
    if (root.empty()) {
        std::cout << "FAIL dossier de travail du test impossible à créer" << std::endl;
        std::cout << "1 ÉCHEC(S)" << std::endl;
        return 1;
    }
    // From here on the run never touches the user's preferences.
    Settings::useStore(QString::fromStdString(root + "/settings.json"));
    if (languageChoice.isValid())
        Settings::set(QStringLiteral("English"), languageChoice);
    Lang::en();

    SelfTestContext ctx(root);
    if (!makeFixtures(ctx)) {
        ctx.check(false, QStringLiteral("préparation des fichiers de test"));
    } else {
        for (const SelfTestRegistry::Entry& entry : SelfTestRegistry::checks())
            entry.check(ctx);
    }
    ctx.runCleanups();

    if (ctx.failures() == 0)
        std::cout << "TOUS LES TESTS PASSENT" << std::endl;
    else
        std::cout << ctx.failures() << " ÉCHEC(S)" << std::endl;
    Settings::useStore(QString());
    PrivateTemp::removeTree(root);
    return ctx.failures() == 0 ? 0 : 1;
}

} // namespace SelfTest
