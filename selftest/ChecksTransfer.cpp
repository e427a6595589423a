// Self-test checks of the transfer queue (copies, links, conflicts, same-folder
// copy, move, refusal into a sub-folder, cancellation) and the administrator line.
#include "core/Lang.h"
#include "core/PathText.h"
#include "core/Sys.h"
#include "selftest/SelfTestRegistry.h"
#include "transfer/AdminTransfer.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The queue the transfer checks share, made on first use and stopped at the end
// of the run. Its conflict handler records every question and keeps both files.
struct SharedQueue {
    TransferQueue queue;
    std::mutex answersMutex;
    std::vector<ConflictChoice> answers;

    SharedQueue()
    {
        // The handler keeps a pointer to this object, which therefore must not move; shared()
        // holds it on the heap for that reason among others.
        queue.resolveConflict = [this](const TransferJobPtr&, ConflictInfo&) {
            // The answers are appended here and counted from the checks, so both sides take the
            // mutex.
            std::lock_guard guard(answersMutex);
            answers.push_back(ConflictChoice::keepBoth);
            return ConflictChoice::keepBoth;
        };
    }
    size_t answerCount()
    {
        std::lock_guard guard(answersMutex);
        return answers.size();
    }
};

SharedQueue& shared(SelfTestContext& ctx)
{
    static std::unique_ptr<SharedQueue> instance;
    if (!instance) {
        instance = std::make_unique<SharedQueue>();
        // Destroys the queue at the end of the run instead of leaving it to static destruction at
        // exit. The lambda needs no capture because the instance is static.
        ctx.atEnd([] { instance.reset(); });
    }
    return *instance;
}

TransferJobPtr runJob(SelfTestContext& ctx, JobKind kind, const std::vector<std::string>& sources,
                      const std::string& dest)
{
    std::vector<std::string> paths;
    for (const std::string& s : sources)
        paths.push_back(ctx.path(s));
    // Sources and destination are given relative to the test folder and made full paths here.
    TransferJobPtr job = shared(ctx).queue.enqueue(kind, paths, ctx.path(dest));
    // enqueue() returns before the job is over. The wait has a limit, so a caller must still look
    // at the job's state or at the files rather than assume success.
    ctx.waitUntil([&] { return job->isFinished(); }, 600);
    return job;
}

QString listText(const QStringList& items)
{
    QStringList quotedItems;
    for (const QString& item : items)
        quotedItems << QStringLiteral("\"") + item + QStringLiteral("\"");
    return QStringLiteral("[") + quotedItems.join(QStringLiteral(", ")) + QStringLiteral("]");
}

bool exists(SelfTestContext& ctx, const std::string& relative) { return Sys::stat(ctx.path(relative)).has_value(); }

const SelfTestRegistration folderCopy(1, [](SelfTestContext& ctx) {
    const TransferJobPtr job = runJob(ctx, JobKind::copy, {"src"}, "dst");
    const JobState state = job->state.load();
    // The state and the job's errors go into the label, so a failed copy tells its cause.
    ctx.check(state == JobState::done, QStringLiteral("copie dossier terminée (") + QString::fromLatin1(jobStateName(state))
                                           + QStringLiteral(", ") + listText(job->errors()) + QStringLiteral(")"));
});

const SelfTestRegistration copiedContent(2, [](SelfTestContext& ctx) {
    std::string text;
    // The folder itself lands inside the destination, hence dst/src; this check and the next ones
    // read what check 1 copied there.
    const bool read = readTextFile(ctx.path("dst/src/sub/b.txt"), text);
    ctx.check(read && text == "salut", QStringLiteral("contenu copié"));
});

const SelfTestRegistration linkRecreated(3, [](SelfTestContext& ctx) {
    std::string target;
    const bool read = FileOps::readlink(ctx.path("dst/src/link"), target);
    // The link's stored text is compared, so the copy must be a link with the same relative
    // target, not a copy of the file it leads to.
    ctx.check(read && target == "a.txt", QStringLiteral("lien symbolique recréé"));
});

const SelfTestRegistration bigFile(4, [](SelfTestContext& ctx) {
    const auto st = Sys::stat(ctx.path("dst/src/big.bin"));
    // The exact size, 3 x 1024 x 1024 bytes, so a copy cut short fails.
    ctx.check(st && st->size == 3145728, QStringLiteral("gros fichier copié"));
});

const SelfTestRegistration sourceKept(5, [](SelfTestContext& ctx) {
    ctx.check(exists(ctx, "src/a.txt"), QStringLiteral("source conservée après copie"));
});

const SelfTestRegistration keepBoth(6, [](SelfTestContext& ctx) {
    // Check 1 already put a.txt in dst/src, so this copy must raise a conflict, which the shared
    // handler answers with keepBoth.
    runJob(ctx, JobKind::copy, {"src/a.txt"}, "dst/src");
    // The count covers the whole life of the shared queue: exactly one question means the earlier
    // folder copy asked none.
    ctx.check(shared(ctx).answerCount() == 1 && exists(ctx, "dst/src/a (2).txt"),
              QStringLiteral("conflit → conserver les deux"));
});

const SelfTestRegistration sameFolder(7, [](SelfTestContext& ctx) {
    // Source and destination are the same folder, so the copy needs a new name, whose suffix
    // depends on the language.
    runJob(ctx, JobKind::copy, {"src/a.txt"}, "src");
    const std::string expected = Lang::en() ? "src/a - Copy.txt" : "src/a - Copie.txt";
    ctx.check(exists(ctx, expected), QStringLiteral("copie dans le même dossier"));
});

const SelfTestRegistration folderMove(8, [](SelfTestContext& ctx) {
    const TransferJobPtr job = runJob(ctx, JobKind::move, {"src/sub"}, "dst2");
    // The content must have arrived and the source must be gone. Check 24 later relies on sub
    // being in dst2 and no longer in src.
    ctx.check(job->state.load() == JobState::done && exists(ctx, "dst2/sub/b.txt") && !exists(ctx, "src/sub"),
              QStringLiteral("déplacement dossier"));
});

const SelfTestRegistration intoOwnSubfolder(9, [](SelfTestContext& ctx) {
    // The destination lies inside the folder being copied, which would otherwise go on copying
    // into itself; the job must end with errors, not as done.
    const TransferJobPtr job = runJob(ctx, JobKind::copy, {"src"}, "src/sub2");
    ctx.check(job->state.load() == JobState::doneWithErrors, QStringLiteral("refus dossier dans son sous-dossier"));
});

const SelfTestRegistration cancellation(10, [](SelfTestContext& ctx) {
    TransferQueue& queue = shared(ctx).queue;
    // Paused before the job is added, so that this small copy cannot finish before it is canceled.
    queue.setPaused(true);
    const TransferJobPtr job = queue.enqueue(JobKind::copy, {ctx.path("src/a.txt")}, ctx.path("dst2"));
    queue.cancel(job);
    queue.setPaused(false);
    // The state is read without waiting, so canceling a job that has not started must settle its
    // state at once.
    ctx.check(job->state.load() == JobState::canceled, QStringLiteral("annulation"));
});

const SelfTestRegistration adminLine(38, [](SelfTestContext& ctx) {
    // The names hold an apostrophe and a space, the two cases the quoting has to get right.
    const std::vector<DeniedEntry> entries = {{"copy", "/a/l'x", "/b/y z"}, {"move", "/c", "/d"}};
    const QString line = AdminTransfer::script(entries);
    // Inside single quotes an apostrophe is written by closing the quote, adding an escaped one
    // and opening again: l'x becomes l'\''x. "--" ends the options, -T takes the destination as
    // the exact name rather than a folder to fill, and ";" lets the move run even if the copy
    // fails.
    const QString expected = QStringLiteral("/bin/cp -Rp -T -- '/a/l'\\''x' '/b/y z' ; /bin/mv -f -T -- '/c' '/d'");
    ctx.check(line == expected, QStringLiteral("commande administrateur (") + AdminTransfer::script({entries[0]})
                                    + QStringLiteral(")"));
});

} // namespace
