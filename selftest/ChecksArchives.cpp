// Self-test checks of the folder-size cache and the archive layer.
#include "core/Archives.h"
#include "core/DirSizes.h"
#include "selftest/SelfTestRegistry.h"

#include <QStringList>
#include <algorithm>
#include <sys/stat.h>

namespace {

// The archive fixtures, made once before the first archive check: the folder
// "arc" packed by the system's own zip and tar.
void makeArchiveFixtures(SelfTestContext& ctx)
{
    // One flag serves the zip and tar checks alike, so whichever archive check runs first builds
    // both archives.
    static bool made = false;
    if (made)
        return;
    // Set before the work starts, so a step that fails is not tried again by later checks; they
    // report on whatever was made.
    made = true;
    // Parents come before children because mkdir makes a single level at a time; its result is
    // ignored, so a folder that is already there does no harm.
    for (const char* folder : {"arc", "arc/d", "arc/d/e"})
        ::mkdir(ctx.path(folder).c_str(), 0755);
    writeTextFile(ctx.path("arc/d/e/f.txt"), "un");
    writeTextFile(ctx.path("arc/g.txt"), "deux");
    // Packing "." puts d and g.txt at the top of the archive, with no "arc" above them; the
    // listings and the inner path d/e count on that.
    ctx.runProgram("/usr/bin/zip", {"-qr", ctx.path("t.zip"), "."}, ctx.path("arc"));
    // tar stores these entries with a leading "./", unlike zip, yet the checks expect the same
    // names from both archives.
    ctx.runProgram("/usr/bin/tar", {"-czf", ctx.path("t.tar.gz"), "."}, ctx.path("arc"));
}

// Gives the names as ["d", "g.txt"] for a check's label, so a failed listing shows what was found;
// no names give [].
QString listNotation(const std::vector<std::string>& names)
{
    QStringList quoted;
    for (const std::string& name : names)
        quoted << QLatin1Char('"') + QString::fromUtf8(name.c_str()) + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void virtualPath(SelfTestContext& ctx, const std::string& name)
{
    makeArchiveFixtures(ctx);
    const std::string archive = ctx.path(name);
    // The folder d/e exists only inside the archive, so split() has to find where the real file
    // ends: ".../t.zip/d/e" gives the archive ".../t.zip" and the inner path "d/e", without a
    // leading slash.
    const std::optional<Archives::Location> where = Archives::split(archive + "/d/e");
    ctx.check(where && where->archive == archive && where->inner == "d/e",
              QString::fromStdString(name) + QStringLiteral(" : chemin virtuel"));
}

void topLevel(SelfTestContext& ctx, const std::string& name)
{
    const std::optional<FileItems> items = Archives::list(ctx.path(name), "");
    std::vector<std::string> names;
    // With no listing the names stay empty, and the comparison below fails instead of reading a
    // missing value.
    if (items)
        for (const FileItemPtr& item : *items)
            names.push_back(item->name);
    // Sorted because the order in which the archive lists its entries is not part of what is
    // checked.
    std::sort(names.begin(), names.end());
    ctx.check(names == std::vector<std::string>{"d", "g.txt"},
              QString::fromStdString(name) + QStringLiteral(" : liste (") + listNotation(names) + QLatin1Char(')'));
}

void subFolder(SelfTestContext& ctx, const std::string& name)
{
    const std::optional<FileItems> items = Archives::list(ctx.path(name), "d/e");
    // The order of the tests matters: front() is reached only once the listing exists and holds an
    // item.
    ctx.check(items && !items->empty() && items->front()->name == "f.txt",
              QString::fromStdString(name) + QStringLiteral(" : sous-dossier"));
}

void folderExtraction(SelfTestContext& ctx, const std::string& name)
{
    // The target carries the archive's name (x-t.zip, x-t.tar.gz), so files extracted from one
    // cannot make the other's check pass.
    const std::string target = ctx.path("x-" + name);
    ::mkdir(target.c_str(), 0755);
    std::vector<std::string> made;
    try {
        made = Archives::extract(ctx.path(name), {"d"}, target);
    } catch (const std::exception&) {
        // A thrown error becomes a failed check: an empty list never equals the expected single
        // path.
        made.clear();
    }
    std::string text;
    const bool read = readTextFile(target + "/d/e/f.txt", text);
    // The returned list must name just the extracted folder, target/d, not the files below it;
    // reading f.txt back shows that the nested content came out too.
    ctx.check(made == std::vector<std::string>{target + "/d"} && read && text == "un",
              QString::fromStdString(name) + QStringLiteral(" : extraction d'un dossier"));
}

const SelfTestRegistration folderSize(11, [](SelfTestContext& ctx) {
    DirSizePtr last;
    // Each report replaces the one before, and the last is read as soon as compute() returns, so
    // the complete size must have been reported by then.
    DirSizes::compute({ctx.path("src")}, true, std::make_shared<CancelToken>(),
                      [&](const std::string&, const DirSizePtr& size) { last = size; });
    // A lower bound of 3 x 1024 x 1024 bytes, since the folder may hold other files beside the big
    // one.
    ctx.check(last && last->isComplete() && last->bytes.load() >= 3145728, QStringLiteral("taille de dossier"));
});

const SelfTestRegistration zipPath(25, [](SelfTestContext& ctx) { virtualPath(ctx, "t.zip"); });
const SelfTestRegistration zipList(26, [](SelfTestContext& ctx) { topLevel(ctx, "t.zip"); });
const SelfTestRegistration zipSub(27, [](SelfTestContext& ctx) { subFolder(ctx, "t.zip"); });
const SelfTestRegistration zipExtract(28, [](SelfTestContext& ctx) { folderExtraction(ctx, "t.zip"); });
const SelfTestRegistration tarPath(29, [](SelfTestContext& ctx) { virtualPath(ctx, "t.tar.gz"); });
const SelfTestRegistration tarList(30, [](SelfTestContext& ctx) { topLevel(ctx, "t.tar.gz"); });
const SelfTestRegistration tarSub(31, [](SelfTestContext& ctx) { subFolder(ctx, "t.tar.gz"); });
const SelfTestRegistration tarExtract(32, [](SelfTestContext& ctx) { folderExtraction(ctx, "t.tar.gz"); });

const SelfTestRegistration outsidePaths(33, [](SelfTestContext& ctx) {
    // A path that climbs above the archive's root gives no value at all, while "/a/./b" loses its
    // leading slash and its "." step and becomes "a/b".
    ctx.check(!Archives::clean("../../etc/passwd") && Archives::clean("/a/./b") == std::optional<std::string>("a/b"),
              QStringLiteral("chemins d'archive hors du dossier refusés"));
});

const SelfTestRegistration detection(34, [](SelfTestContext& ctx) {
    // An ordinary folder must not be split, and the ending is recognised whatever its case, as
    // a.TAR.GZ shows.
    ctx.check(!Archives::split(ctx.path("src")) && !Archives::isArchive("x.txt") && Archives::isArchive("a.TAR.GZ"),
              QStringLiteral("détection des archives"));
});

} // namespace
