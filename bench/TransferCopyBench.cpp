// Transfers with a transfer job and with the reference tool, pair by pair (the
// order swapped at each pair), and prints both times and the minimum and median
// of the pairs' ratios:
//   - copy of a tree of 20,000 small files against `cp -a` (target: at most 1.15),
//     within the file system and to another one (--move-to), where
//     copy_file_range refuses and the data goes through a buffer
//   - copy of an irregular tree (about 350 MiB: files from a few bytes to a few
//     MiB, folders nested up to five deep) against `cp -a` (at most 1.15)
//   - copy of one 2 GiB file against `cp -a` (at most 1.1)
//   - copy of a 1 GiB file holding 1 MiB of data, the rest holes, against `cp -a`
//     (at most 1.5), and the blocks each copy takes (the same within 5 %)
//   - copy of a tree of 5,000 files with two names each (at most 1.15), and
//     whether each copy kept the names as one file; and of 5,000 such files of
//     the sizes people keep, 2 KiB to 4 MiB (at most 1.15)
//   - move of 2,000 and of 20,000 small files to another file system against
//     `mv` (at most 1.3): each side is followed by a `sync`, so both end with
//     the data on disk and pay the same flush.
// Usage: bench_transfer_copy [--dir FOLDER] [--files N] [--tree-mib N] [--big-mib N] [--pairs N]
//                            [--move-to FOLDER] [--move-files N,M] [--sparse-mib N]
//                            [--linked-files N] [--kept-linked-files N]
// The folder (default /tmp) must have room for the sources and two copies; the
// moves go from it to --move-to (default /dev/shm), on another file system.
#include "platform/LargeBlocks.h"
#include "platform/PrivateTemp.h"
#include "transfer/TransferQueue.h"

#include "bench/BenchKit.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace BenchKit;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void writeFile(const std::string& path, size_t size, unsigned seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::string block(std::min<size_t>(size, 1 << 20), '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 31 + seed) & 0xFF);
    for (size_t written = 0; written < size;) {
        const size_t n = std::min(block.size(), size - written);
        if (::write(fd, block.data(), n) != ssize_t(n)) {
            std::perror("write");
            std::exit(1);
        }
        written += n;
    }
    ::close(fd);
}

void makeSmallTree(const std::string& root, int files)
{
    ::mkdir(root.c_str(), 0755);
    const int perFolder = 100;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / perFolder);
        if (i % perFolder == 0)
            ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/f" + std::to_string(i) + ".txt", 512 + size_t(i % 16) * 512, unsigned(i));
    }
}

// A file of `mib` MiB that holds 1 MiB of data in its middle; the rest is holes.
void makeSparseFile(const std::string& path, long mib)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(1 << 20, 'd');
    if (fd < 0 || ::ftruncate(fd, off_t(mib) << 20) != 0
        || ::pwrite(fd, block.data(), block.size(), (off_t(mib) << 20) / 2) != ssize_t(block.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Sizes spread evenly on a log scale from 2^`low` to 2^`high` bytes.
size_t logSize(uint64_t& state, double low, double high)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return size_t(std::exp2(low + double(state % 10000) / 10000.0 * (high - low)));
}

// `files` files in folders of 100 with sizes as people keep them: a few KiB to
// a few MiB, most files small, most bytes in the large ones.
void makeKeptSizesTree(const std::string& root, int files)
{
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / 100);
        if (i % 100 == 0)
            ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/f" + std::to_string(i) + ".txt", logSize(state, 11, 22), unsigned(i));
    }
}

// A tree of `files` files (small ones, or of the sizes people keep), each
// with a second name in another folder.
void makeLinkedTree(const std::string& root, int files, bool keptSizes = false)
{
    if (keptSizes)
        makeKeptSizesTree(root, files);
    else
        makeSmallTree(root, files);
    const std::string other = root + "/names";
    ::mkdir(other.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string first = root + "/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt";
        if (::link(first.c_str(), (other + "/n" + std::to_string(i)).c_str()) != 0) {
            std::perror("link");
            std::exit(1);
        }
    }
}

int64_t allocatedKiB(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) / 2 : -1;
}

// A tree as users hold them: sizes spread evenly on a log scale from 4 bytes to
// 4 MiB (most files small, most bytes in the large ones), spread over folders
// nested up to five deep, until `totalMiB` is written.
void makeIrregularTree(const std::string& root, long totalMiB)
{
    uint64_t state = 0x243f6a8885a308d3ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    ::mkdir(root.c_str(), 0755);
    std::vector<std::string> folders = {root};
    const uint64_t total = uint64_t(totalMiB) << 20;
    uint64_t written = 0;
    int file = 0;
    while (written < total) {
        // Now and then a new folder, under a folder less than five deep.
        if (next() % 12 == 0) {
            const std::string& parent = folders[next() % folders.size()];
            if (std::count(parent.begin() + long(root.size()), parent.end(), '/') < 5) {
                folders.push_back(parent + "/dir" + std::to_string(folders.size()));
                ::mkdir(folders.back().c_str(), 0755);
            }
        }
        const double exponent = 2.0 + double(next() % 10000) / 10000.0 * 20.0; // 2^2 to 2^22 bytes
        const size_t size = size_t(std::exp2(exponent));
        writeFile(folders[next() % folders.size()] + "/file" + std::to_string(file) + ".dat", size, unsigned(file));
        ++file;
        written += size;
    }
    std::cout << "irregular tree: " << file << " files in " << folders.size() << " folders, " << (written >> 20)
              << " MiB" << std::endl;
}

int runTool(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mustRun(const std::vector<std::string>& words)
{
    if (runTool(words) != 0) {
        std::cerr << words[0] << " failed" << std::endl;
        std::exit(1);
    }
}

void runJob(TransferQueue& queue, JobKind kind, const std::string& source, const std::string& destDir)
{
    const TransferJobPtr job = queue.enqueue(kind, {source}, destDir);
    while (!job->isFinished())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (job->state.load() != JobState::done) {
        std::cerr << "job ended " << jobStateName(job->state.load()) << ": "
                  << job->errors().join(QStringLiteral("\n")).toStdString() << std::endl;
        std::exit(1);
    }
}

// Times one run of `work` after `prepare` (not timed), both caches settled by a sync.
double timed(const std::function<void()>& prepare, const std::function<void()>& work)
{
    prepare();
    ::sync();
    const auto start = Clock::now();
    work();
    return seconds(start);
}

struct Side {
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<void()> cleanUp;
};

// Runs the two sides pair by pair, alternating which goes first, and prints the
// median times and the minimum and median of the ratios of the pairs.
void comparePairs(const std::string& label, const std::string& reference, int pairs, double target, const Side& ours,
                  const Side& theirs)
{
    std::vector<double> a, b, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double t = 0, r = 0;
        inTurn(
            pair,
            [&] {
                t = timed(ours.prepare, ours.run);
                ours.cleanUp();
            },
            [&] {
                r = timed(theirs.prepare, theirs.run);
                theirs.cleanUp();
            });
        a.push_back(t);
        b.push_back(r);
        ratios.push_back(t / r);
    }
    std::cout << label << ": transfer job " << median(a) << " s, " << reference << " " << median(b) << " s, ratio min "
              << lowest(ratios) << " median " << median(ratios) << " over " << pairs
              << " pairs (target <= " << target << ")" << std::endl;
}

// Copies `source` into folders made under `work` with each side, pair by pair;
// then once more, untimed, and hands `inspect` the two copies.
void compareCopy(TransferQueue& queue, const std::string& label, const std::string& source, const std::string& work,
                 int pairs, double target,
                 const std::function<void(const std::string& job, const std::string& cp)>& inspect = {})
{
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string jobDir = work + "/job";
    const std::string cpDir = work + "/cp";
    // Either side starts with neither side's copy on the disk.
    auto clean = [&] {
        PrivateTemp::removeTree(jobDir);
        PrivateTemp::removeTree(cpDir);
    };
    const Side ours{[&] {
                        clean();
                        ::mkdir(jobDir.c_str(), 0755);
                    },
                    [&] { runJob(queue, JobKind::copy, source, jobDir); }, clean};
    const Side theirs{[&] {
                          clean();
                          ::mkdir(cpDir.c_str(), 0755);
                      },
                      [&] { mustRun({"cp", "-a", "--", source, cpDir + "/" + name}); }, clean};
    comparePairs(label, "cp -a", pairs, target, ours, theirs);
    if (inspect) {
        clean();
        ::mkdir(jobDir.c_str(), 0755);
        ::mkdir(cpDir.c_str(), 0755);
        ours.run();
        theirs.run();
        inspect(jobDir + "/" + name, cpDir + "/" + name);
        clean();
    }
}

// Moves to another file system: each side gets a fresh tree of its own to move
// and ends with its data on disk (the job by its own flushes, mv by a sync).
void compareMove(TransferQueue& queue, int files, const std::string& work, const std::string& otherVolume, int pairs)
{
    std::string there = otherVolume + "/tarvelo-bench-move-XXXXXX";
    if (!::mkdtemp(there.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string source = work + "/moving";
    const std::string moved = there + "/moving";
    // Either side starts from the same fresh tree, with nothing left at the destination.
    auto fresh = [&] {
        PrivateTemp::removeTree(moved);
        PrivateTemp::removeTree(source);
        makeSmallTree(source, files);
    };
    const Side ours{fresh,
                    [&] {
                        runJob(queue, JobKind::move, source, there);
                        mustRun({"sync"});
                    },
                    [&] { PrivateTemp::removeTree(moved); }};
    const Side theirs{fresh,
                      [&] {
                          mustRun({"mv", "--", source, moved});
                          mustRun({"sync"});
                      },
                      [&] { PrivateTemp::removeTree(moved); }};
    comparePairs("move of " + std::to_string(files) + " small files to " + otherVolume + " (both + sync)", "mv + sync",
                 pairs, 1.3, ours,
                 theirs);
    PrivateTemp::removeTree(there);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string base = "/tmp";
    int files = 20000;
    long treeMiB = 350;
    long bigMiB = 2048;
    int pairs = 5;
    std::string otherVolume = "/dev/shm";
    std::vector<int> moveFiles = {2000, 20000};
    long sparseMiB = 1024;
    int linkedFiles = 5000;
    int keptLinkedFiles = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            base = argv[i + 1];
        else if (key == "--files")
            files = std::atoi(argv[i + 1]);
        else if (key == "--tree-mib")
            treeMiB = std::atol(argv[i + 1]);
        else if (key == "--big-mib")
            bigMiB = std::atol(argv[i + 1]);
        else if (key == "--pairs" || key == "--rounds")
            pairs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--sparse-mib")
            sparseMiB = std::atol(argv[i + 1]);
        else if (key == "--linked-files")
            linkedFiles = std::atoi(argv[i + 1]);
        else if (key == "--kept-linked-files")
            keptLinkedFiles = std::atoi(argv[i + 1]);
        else if (key == "--move-to")
            otherVolume = argv[i + 1];
        else if (key == "--move-files") {
            moveFiles.clear();
            for (const QString& n : QString::fromUtf8(argv[i + 1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
                moveFiles.push_back(n.toInt());
        }
    }
    std::string work = base + "/tarvelo-bench-XXXXXX";
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // The application's memory setting, under which the copies run there.
    Platform::giveLargeBlocksBack();
    TransferQueue queue;
    for (const int n : moveFiles)
        if (n > 0)
            compareMove(queue, n, work, otherVolume, pairs);
    if (files > 0) {
        makeSmallTree(work + "/small", files);
        compareCopy(queue, std::to_string(files) + " small files", work + "/small", work, pairs, 1.15);
        // To another file system, where copy_file_range refuses and the data
        // goes through the copier's own buffer.
        std::string there = otherVolume + "/tarvelo-bench-copy-XXXXXX";
        if (!::mkdtemp(there.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        compareCopy(queue, std::to_string(files) + " small files to " + otherVolume, work + "/small", there, pairs,
                    1.15);
        PrivateTemp::removeTree(there);
        PrivateTemp::removeTree(work + "/small");
    }
    if (treeMiB > 0) {
        makeIrregularTree(work + "/tree", treeMiB);
        compareCopy(queue, "irregular tree of " + std::to_string(treeMiB) + " MiB", work + "/tree", work, pairs, 1.15);
    }
    if (sparseMiB > 0) {
        const std::string sparse = work + "/sparse.img";
        makeSparseFile(sparse, sparseMiB);
        compareCopy(queue, "one " + std::to_string(sparseMiB) + " MiB file holding 1 MiB of data", sparse, work, pairs,
                    1.5, [&](const std::string& job, const std::string& cp) {
                        const int64_t ours = allocatedKiB(job), theirs = allocatedKiB(cp);
                        std::cout << "  allocated: source " << allocatedKiB(sparse) << " KiB, transfer job " << ours
                                  << " KiB, cp -a " << theirs << " KiB ("
                                  << (ours >= 0 && std::abs(double(ours - theirs)) <= 0.05 * double(theirs)
                                          ? "the same within 5 %"
                                          : "NOT the same within 5 %")
                                  << ")" << std::endl;
                    });
        ::unlink(sparse.c_str());
    }
    if (linkedFiles > 0) {
        makeLinkedTree(work + "/linked", linkedFiles);
        compareCopy(queue, std::to_string(linkedFiles) + " files with two names each", work + "/linked", work, pairs,
                    1.15, [&](const std::string& job, const std::string& cp) {
                        const std::string one = "/names/n0";
                        struct stat a {}, b {};
                        ::lstat((job + one).c_str(), &a);
                        ::lstat((cp + one).c_str(), &b);
                        std::cout << "  names per file in the copy: transfer job " << a.st_nlink << ", cp -a "
                                  << b.st_nlink << std::endl;
                    });
        PrivateTemp::removeTree(work + "/linked");
    }
    if (keptLinkedFiles > 0) {
        makeLinkedTree(work + "/kept-linked", keptLinkedFiles, true);
        compareCopy(queue, std::to_string(keptLinkedFiles) + " files of 2 KiB to 4 MiB with two names each",
                    work + "/kept-linked", work, pairs, 1.15);
        PrivateTemp::removeTree(work + "/kept-linked");
    }
    if (bigMiB > 0) {
        writeFile(work + "/big.bin", size_t(bigMiB) << 20, 7);
        compareCopy(queue, "one " + std::to_string(bigMiB) + " MiB file", work + "/big.bin", work, pairs, 1.1);
    }
    queue.stop();
    PrivateTemp::removeTree(work);
    return 0;
}
