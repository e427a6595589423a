// Trees that change under a running job: folders swapped for links or for other
// folders after the scan, files swapped for pipes, and trees deeper than the
// descriptor limit. The swaps happen inside the file-operation hook, at a known
// point of the job.
#include "TransferTestSupport.h"
#include "core/FolderChain.h"
#include "support/DeepTree.h"
#include "support/TestLanguage.h"

#include <atomic>
#include <sys/inotify.h>

using namespace transfertest;

namespace {

constexpr size_t kBlock = 1 << 20;

const std::string replacedText() { return FolderChain::replacedError().message.toStdString(); }

// Puts `replacement` where the folder `folder` was: a link to `victim`, or the
// folder `victim` itself renamed there. The folder moves aside, whole.
void swapFolder(const std::string& folder, const std::string& victim, bool link)
{
    ASSERT_EQ(0, ::rename(folder.c_str(), (folder + ".away").c_str()));
    if (link)
        ASSERT_EQ(0, ::symlink(victim.c_str(), folder.c_str()));
    else
        ASSERT_EQ(0, ::rename(victim.c_str(), folder.c_str()));
}

} // namespace

TEST(SwappedTree, ASourceFolderSwappedDuringTheJobIsNeverReadNorEmptied)
{
    ScopedLanguage english(true);
    struct Case {
        JobKind kind;
        bool link;
    };
    for (const Case c : {Case{JobKind::move, true}, Case{JobKind::move, false}, Case{JobKind::copy, true},
                         Case{JobKind::copy, false}}) {
        SCOPED_TRACE(std::string(c.kind == JobKind::move ? "move" : "copy") + (c.link ? ", link" : ", folder"));
        Scratch here;
        Scratch there("/dev/shm"); // another volume: the move copies, then deletes
        makeDirs(here.path("T/sub"));
        makeDirs(here.path("victim"));
        const std::string big = patterned(3 * kBlock + 5, 7);
        writeFile(here.path("T/big"), big);
        writeFile(here.path("T/sub/a"), "a data");
        // The victim holds a file of the same name as the one the scan found.
        writeFile(here.path("victim/a"), "victim data");
        // While the first file (the big one) is copied, after the scan.
        std::atomic<bool> swapped{false};
        ScopedHook hook([&](FileOps::Call call, const std::string&, int64_t block) {
            if ((call == FileOps::Call::copyRange || call == FileOps::Call::read) && block == 1
                && !swapped.exchange(true))
                swapFolder(here.path("T/sub"), here.path("victim"), c.link);
            return 0;
        });
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, c.kind, {here.path("T")}, there.root);
        ASSERT_TRUE(swapped.load());
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
        EXPECT_EQ(errorsText(job), here.path("T/sub") + " : " + replacedText());
        EXPECT_EQ(tree(there.path("T")), (std::map<std::string, std::string>{{"big", big}}))
            << "nothing of the folder put in place";
        const std::string victim = c.link ? here.path("victim") : here.path("T/sub");
        EXPECT_EQ(readFile(victim + "/a"), "victim data");
        EXPECT_EQ(readFile(here.path("T/sub.away/a")), "a data") << "the folder moved aside is left alone";
        EXPECT_EQ(exists(here.path("T/big")), c.kind == JobKind::copy);
    }
}

TEST(SwappedTree, ADestinationFolderSwappedForALinkReceivesNothingOutside)
{
    ScopedLanguage english(true);
    struct Case {
        const char* name;
        FileOps::Call when;    // the call whose hook swaps the folder
        const char* whenPath;  // ... for this path below the scratch folder
        bool reported;         // the swap is an error line (else the files land in the moved folder)
    };
    const std::vector<Case> cases = {
        {"before the copy makes it", FileOps::Call::mkdir, "dst/T/sub", true},
        {"after its first file", FileOps::Call::openSource, "T/sub/a", false},
    };
    for (const JobKind kind : {JobKind::copy, JobKind::move}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == JobKind::move ? "move, " : "copy, ") + c.name);
            Scratch s;
            Scratch there("/dev/shm"); // the move copies across volumes
            const std::string destination = kind == JobKind::move ? there.root : s.path("dst");
            makeDirs(s.path("T/sub"));
            makeDirs(s.path("dst"));
            makeDirs(s.path("outside"));
            writeFile(s.path("T/sub/a"), "a data");
            writeFile(s.path("T/sub/b"), "b data");
            const std::string folder = Sys::join(destination, "T/sub");
            const std::string trigger = c.when == FileOps::Call::mkdir ? folder : s.path(c.whenPath);
            std::atomic<bool> swapped{false};
            ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
                if (call == c.when && path == trigger && !swapped.exchange(true)) {
                    if (call == FileOps::Call::mkdir)
                        EXPECT_EQ(0, ::symlink(s.path("outside").c_str(), folder.c_str()));
                    else
                        swapFolder(folder, s.path("outside"), true);
                }
                return 0;
            });
            TransferQueue queue;
            const TransferJobPtr job = runJob(queue, kind, {s.path("T")}, destination);
            ASSERT_TRUE(swapped.load());
            EXPECT_TRUE(tree(s.path("outside")).empty()) << "written outside: " << tree(s.path("outside")).size();
            if (c.reported) {
                EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
                EXPECT_EQ(errorsText(job), folder + " : " + replacedText());
                EXPECT_EQ(readFile(s.path("T/sub/a")), "a data") << "a source not copied stays";
            } else {
                EXPECT_EQ(tree(folder + ".away"), (std::map<std::string, std::string>{{"a", "a data"}, {"b", "b data"}}));
            }
        }
    }
}

TEST(SwappedTree, AFileSwappedForAPipeAfterTheScanIsNeverOpened)
{
    ScopedLanguage english(true);
    Scratch s;
    makeDirs(s.path("T"));
    makeDirs(s.path("dst"));
    writeFile(s.path("T/x"), "x data");
    // Every open of an item in T shows as an event; a descriptor that only
    // locates the item (O_PATH) opens nothing and shows none.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, s.path("T").c_str(), IN_OPEN), 0);
    std::atomic<bool> swapped{false};
    ScopedHook hook([&](FileOps::Call call, const std::string& path, int64_t) {
        if (call == FileOps::Call::openSource && path == s.path("T/x") && !swapped.exchange(true)) {
            EXPECT_EQ(0, ::unlink(path.c_str()));
            EXPECT_EQ(0, ::mkfifo(path.c_str(), 0644));
        }
        return 0;
    });
    TransferQueue queue;
    const TransferJobPtr job = runJob(queue, JobKind::copy, {s.path("T")}, s.path("dst"));
    ASSERT_TRUE(swapped.load());
    int opensOfX = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string(event->name) == "x")
                ++opensOfX;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opensOfX, 0);
    EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
    EXPECT_EQ(errorsText(job), s.path("T/x") + " : Not a regular file (pipe, socket or device): not copied");
    EXPECT_FALSE(exists(s.path("dst/T/x")));
}

TEST(SwappedTree, ATreeDeeperThanTheDescriptorLimitIsCopiedAndMoved)
{
    constexpr int kLevels = 1100;
    for (const JobKind kind : {JobKind::copy, JobKind::move}) {
        SCOPED_TRACE(kind == JobKind::move ? "move" : "copy");
        Scratch here;
        Scratch there("/dev/shm"); // the move copies across volumes, then removes every folder
        makeDirs(here.path("T"));
        const std::string deepest = makeDeepTree(here.path("T"), kLevels, "bottom data");
        ScopedDescriptorLimit limit(1024);
        ASSERT_TRUE(limit.ok);
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, kind, {here.path("T")}, there.root);
        EXPECT_EQ(job->state.load(), JobState::done) << errorsText(job).substr(0, 300);
        EXPECT_EQ(readFile(there.path("T/" + deepest + "/bottom")), "bottom data");
        EXPECT_EQ(exists(here.path("T")), kind == JobKind::copy);
    }
}
