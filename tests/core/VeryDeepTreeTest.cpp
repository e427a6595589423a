// Trees far deeper than a thread's stack allows one call per level: every walk
// (sizes, search, compare, duplicates, the transfer scan, the remover) keeps its
// levels on an explicit stack, with few descriptors open, and its result is
// whole or a refusal that says so.
#include "core/DirSizes.h"
#include "core/DirWalk.h"
#include "core/TreeRemove.h"
#include "support/DeepTree.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"
#include "tools/Duplicates.h"
#include "tools/FolderCompare.h"
#include "tools/SearchQuery.h"
#include "tools/SearchWalk.h"
#include "tools/TreeWalk.h"
#include "transfer/TransferTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Some 15,000 levels end an 8 MiB stack at a few hundred bytes a level.
constexpr int kLevels = 30'000;

class VeryDeepTree : public ::testing::Test {
protected:
    void TearDown() override { removeDeepTree(dir.root); }

    // A tree of kLevels folders "d" below the folder `name`, "bottom" holding
    // `content` at the end; returns the bottom file's path.
    std::string tree(const std::string& name, const std::string& content)
    {
        const std::string root = dir.path(name);
        EXPECT_EQ(0, ::mkdir(root.c_str(), 0755));
        return root + "/" + makeDeepTree(root, kLevels, content) + "/bottom";
    }

    // On tmpfs: a test makes some 30,000 folders a tree, and a disk's journal
    // makes that slow on a loaded machine.
    transfertest::Scratch dir{"/dev/shm"};
};

TEST_F(VeryDeepTree, TheSizeWalkCountsEveryLevelWithFewDescriptorsOpen)
{
    const std::string bottom = tree("T", "bottom data");
    const int before = openDescriptorCount();
    int folders = 0, atBottom = -1;
    std::string seen;
    DirWalk walk;
    walk.onEntry = [&](const DirWalk::Entry& e) {
        if (S_ISDIR(e.st.st_mode)) {
            ++folders;
        } else {
            seen = e.path;
            atBottom = openDescriptorCount() - before;
        }
        return DirWalk::Action::Continue;
    };
    EXPECT_TRUE(walk.walk(dir.path("T")));
    EXPECT_EQ(folders, kLevels);
    EXPECT_EQ(seen, bottom);
    EXPECT_LE(atBottom, DirWalk::kHeldLevels + 2);

    DirSizes::compute({dir.path("T")}, true, std::make_shared<CancelToken>(), nullptr);
    const DirSizePtr size = DirSizes::get(dir.path("T"));
    ASSERT_TRUE(size);
    EXPECT_TRUE(size->isComplete());
    EXPECT_EQ(size->folders.load(), kLevels);
    EXPECT_EQ(size->files.load(), 1);
    EXPECT_EQ(size->bytes.load(), int64_t(std::string("bottom data").size()));
    EXPECT_EQ(size->errors.load(), 0);
    DirSizes::invalidate(dir.path("T"));
}

TEST_F(VeryDeepTree, APermanentDeleteRemovesEveryLevel)
{
    const std::string bottom = tree("T", "bottom data");
    const int before = openDescriptorCount();
    int atBottom = -1;
    ScopedValue<std::function<void(const std::string&)>> seam(TreeRemove::beforeRemove, [&](const std::string& path) {
        if (path == bottom)
            atBottom = openDescriptorCount() - before;
    });
    std::atomic<int64_t> removed{0};
    TreeRemove::Options options;
    options.removed = &removed;
    const TreeRemove::Result result = TreeRemove::run(dir.path("T"), options);
    EXPECT_TRUE(result.ok()) << result.failedAt.substr(0, 200) << ": " << std::strerror(result.error);
    EXPECT_EQ(removed.load(), kLevels + 2); // the folders, the file and T itself
    EXPECT_GE(atBottom, 0) << "the bottom file was reached";
    EXPECT_LE(atBottom, TreeRemove::kHeldLevels + 3);
    struct stat st {};
    EXPECT_NE(0, ::lstat(dir.path("T").c_str(), &st));
}

TEST_F(VeryDeepTree, ASearchFindsTheBottom)
{
    const std::string bottom = tree("T", "bottom data");
    // Listed before the tree (tmpfs lists the newest first): a lone worker hands
    // these two over and, the queue being full, walks the tree itself.
    for (const char* side : {"T/e1", "T/e2"})
        ASSERT_EQ(0, ::mkdir(dir.path(side).c_str(), 0755));
    std::vector<std::string> found;
    int64_t scanned = 0;
    SearchWalk::run(dir.path("T"), SearchQuery(QStringLiteral("bottom")), true, std::make_shared<CancelToken>(),
                    std::chrono::hours(1), [&](std::vector<SearchWalk::Found> batch, int64_t count, bool) {
                        for (const SearchWalk::Found& f : batch)
                            found.push_back(f.path);
                        scanned = count;
                    });
    EXPECT_EQ(found, std::vector<std::string>{bottom});
    EXPECT_EQ(scanned, kLevels + 3);

    std::atomic<int> items{0};
    std::string seen;
    EXPECT_TRUE(TreeWalk::walkParallel(dir.path("T"), false, true, std::make_shared<CancelToken>(), 1,
                                       [&](const DirWalk::Entry& e, unsigned) {
                                           ++items;
                                           if (e.name == "bottom")
                                               seen = e.path;
                                           return true;
                                       }));
    EXPECT_EQ(items.load(), kLevels + 3);
    EXPECT_EQ(seen, bottom);
}

TEST_F(VeryDeepTree, ACompareFindsTheDifferencesAtTheBottom)
{
    // Sizes tell the first pair apart; the second only by content, read through
    // folders reached one name at a time from the roots. Same dates for all.
    const std::string bottom = tree("L", "abc");
    tree("R", "abcd");
    tree("L2", "abc");
    tree("R2", "abd");
    const timespec when[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    for (const char* root : {"L", "R", "L2", "R2"}) {
        int fd = ::open(dir.path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < kLevels && fd >= 0; ++i) {
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::utimensat(fd, "bottom", when, 0), 0);
        ::close(fd);
    }
    const std::vector<DiffItem> differ{{bottom.substr(dir.path("L").size() + 1), DiffItem::Kind::differ, false}};
    const auto token = std::make_shared<CancelToken>();
    EXPECT_EQ(FolderCompare::run(dir.path("L"), dir.path("R"), false, token), differ);
    EXPECT_TRUE(FolderCompare::run(dir.path("L2"), dir.path("R2"), false, token).empty());
    EXPECT_EQ(FolderCompare::run(dir.path("L2"), dir.path("R2"), true, token), differ);
}

TEST_F(VeryDeepTree, DuplicatesAreFoundAtTheBottom)
{
    const std::string a = tree("A", "the same bytes");
    const std::string b = tree("B", "the same bytes");
    const auto groups = Duplicates::find({dir.path("A"), dir.path("B")}, std::make_shared<CancelToken>(), nullptr);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][0].path, a);
    EXPECT_EQ(groups[0][1].path, b);
}

TEST_F(VeryDeepTree, ACopyIsRefusedWholeWithALineNamingTheFolder)
{
    using namespace transfertest;
    tree("T", "bottom data");
    ASSERT_EQ(0, ::mkdir(dir.path("dst").c_str(), 0755));
    for (const auto& [english, line] : {std::pair{true, " : More than 4,096 levels of folders: not copied"},
                                        std::pair{false, " : Plus de 4 096 niveaux de dossiers : non copié"}}) {
        ScopedLanguage language(english);
        TransferQueue queue;
        const TransferJobPtr job = runJob(queue, JobKind::copy, {dir.path("T")}, dir.path("dst"));
        EXPECT_EQ(job->state.load(), JobState::doneWithErrors);
        EXPECT_EQ(errorsText(job), dir.path("T") + line);
        EXPECT_FALSE(exists(dir.path("dst/T"))) << "nothing of it is copied";
    }
}

} // namespace
