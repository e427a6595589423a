/*
 * Narrows files down in passes, each reading only what the one before could not tell apart: the
 * walk buckets them by size, a hash of the first block splits each bucket, and a hash of the whole
 * file splits the larger ones again. The hash jobs of a batch are spread over a few threads by
 * hashAll, whose keys come back in job order. The loops in find that read those keys must
 * therefore visit files in the same order as the loops that made the jobs. The token is tested
 * after each pass, since a cancelled read leaves a missing key just as an unreadable file does.
 */
#include "tools/Duplicates.h"

#include "core/FolderChain.h"
#include "core/Lang.h"
#include "core/Sys.h"
#include "tools/SafeReader.h"
#include "tools/TreeWalk.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fcntl.h>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// An inode number is unique only within its device, so both are needed to recognise a file.
struct DevIno {
    uint64_t dev;
    uint64_t ino;
    bool operator==(const DevIno&) const = default;
};

struct DevInoHash {
    // The device is multiplied before the XOR: without that, (1, 2) and (2, 1) would both give 3.
    // A collision costs time but no accuracy, as equality compares both numbers.
    size_t operator()(const DevIno& k) const { return std::hash<uint64_t>()(k.dev * 0x9e3779b97f4a7c15ULL ^ k.ino); }
};

// Lets a unique_ptr release the digest context on every return path of hashAt.
struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The file is borrowed from the size buckets in find, which no longer change once jobs exist. A
// negative limit asks for the whole file.
struct HashJob {
    const Duplicates::File* file;
    int64_t limit;
};

// Opens the folder that holds `file` through the worker's chain for its root.
int parentOf(const Duplicates::File& file, std::vector<std::unique_ptr<FolderChain>>& chains,
             std::vector<size_t>& chainRoots)
{
    // The two vectors run in parallel: chainRoots[i] is the root length served by chains[i]. Roots
    // of equal length share a chain, which is given the full path at each call.
    size_t at = 0;
    while (at < chainRoots.size() && chainRoots[at] != file.rootLength)
        ++at;
    if (at == chainRoots.size()) {
        chains.push_back(std::make_unique<FolderChain>(8));
        chainRoots.push_back(file.rootLength);
    }
    return chains[at]->openParent(file.path, file.rootLength);
}

// Hashes every job, several at once when there are enough bytes or files to pay
// for the threads. Results keep the jobs' order; the files are read in path
// order, so the folders on the way are shared from one file to the next.
std::vector<std::optional<std::string>> hashAll(const std::vector<HashJob>& jobs, const CancelTokenPtr& token)
{
    // Every key starts empty, so a job that fails has nothing to write. Workers write to different
    // elements, which needs no lock.
    std::vector<std::optional<std::string>> keys(jobs.size());
    int64_t bytes = 0;
    // Counts what will really be read: with a limit of 65,536, a 10 MB file adds 65,536 and a
    // 1,000-byte file adds 1,000.
    for (const HashJob& job : jobs)
        bytes += job.limit >= 0 ? std::min(job.limit, job.file->size) : job.file->size;
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].file->path < jobs[b].file->path; });
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const bool worthIt = bytes >= 4 * SafeReader::chunkSize || jobs.size() >= 64;
    const unsigned workers = worthIt ? std::min<unsigned>(cores, unsigned(jobs.size())) : 1;
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<std::unique_ptr<FolderChain>> chains; // one per root, so none is reopened for each file
        std::vector<size_t> chainRoots;
        // Each increment hands out a position once, so no two workers take the same job and a slow
        // file holds up only its own worker.
        for (size_t n = next++; n < jobs.size(); n = next++) {
            const HashJob& job = jobs[order[n]];
            const Duplicates::File& file = *job.file;
            try {
                const int parent = parentOf(file, chains, chainRoots);
                // Only the device and inode are filled in, as these are what hashAt checks. The
                // size travels separately and is the full one even for a first-block job, so a
                // file that has grown or shrunk is already dropped in the first pass.
                struct stat expected {};
                expected.st_dev = dev_t(file.dev);
                expected.st_ino = ino_t(file.ino);
                keys[order[n]] = Duplicates::hashAt(parent, Sys::lastComponent(file.path).c_str(), &expected,
                                                    job.limit, file.size, token);
            } catch (const SysError&) {
                // A folder on the way is gone, closed or replaced: no key.
            }
        }
    };
    std::vector<std::jthread> threads;
    // Counting starts at 1 because the calling thread is a worker too: four workers mean three new
    // threads.
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    return keys;
}

// Size groups are read in batches of about this many bytes, so the threads of
// one batch share many small groups.
constexpr int64_t batchBytes = 64 * 1'048'576;
// Bounds a batch of tiny files, which would hardly fill the byte limit: 512 pairs of 100-byte
// files come to only 102,400 bytes.
constexpr size_t batchGroups = 512;

void report(const std::function<void(const QString&)>& progress, const QString& text)
{
    // Calling an empty std::function would throw, so a caller may pass no callback.
    if (progress)
        progress(text);
}

} // namespace

namespace Duplicates {

std::optional<std::string> hash(const std::string& path, int64_t limit, int64_t expectedSize,
                                const CancelTokenPtr& token)
{
    // AT_FDCWD resolves a relative path from the current directory, and the null pointer skips the
    // identity check.
    return hashAt(AT_FDCWD, path.c_str(), nullptr, limit, expectedSize, token);
}

std::optional<std::string> hashAt(int dirFd, const char* name, const struct stat* expected, int64_t limit,
                                  int64_t expectedSize, const CancelTokenPtr& token)
{
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    const SafeReader::Status status = SafeReader::readAt(
        dirFd, name, expected, limit, token, [&](const char* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); },
        [&](const struct stat& st) { return expectedSize < 0 || int64_t(st.st_size) == expectedSize; });
    // The digest may already hold part of the data here. Returning it would give a key for a
    // truncated file, which could match another one.
    if (status != SafeReader::Status::complete)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size_t(len) * 2);
    // Each byte gives two digits, high half first, so 0x0a becomes "0a" and the text keeps its
    // full length.
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 15]);
    }
    return hex;
}

std::vector<Group> find(const std::vector<std::string>& roots, const CancelTokenPtr& token,
                        const std::function<void(const QString&)>& progress)
{
    std::unordered_map<int64_t, std::vector<File>> bySize;
    std::unordered_set<DevIno, DevInoHash> seen;
    const QString scanning = Lang::text("Scanning: ", "Lecture : ");
    for (const std::string& root : roots) {
        int64_t kept = 0;
        TreeWalk::walk(root, false, token, [&](const DirWalk::Entry& entry) {
            if (!S_ISREG(entry.st.st_mode) || entry.st.st_size < 1)
                return true;
            // A second name for the same inode is not a second copy: removing it would free no
            // space.
            if (!seen.insert(DevIno{uint64_t(entry.st.st_dev), uint64_t(entry.st.st_ino)}).second)
                return true;
            bySize[int64_t(entry.st.st_size)].push_back(File{entry.path, int64_t(entry.st.st_size),
                                                             uint64_t(entry.st.st_dev), uint64_t(entry.st.st_ino),
                                                             Timestamp::fromTimespec(entry.st.st_mtim), root.size()});
            if (++kept % 500 == 0)
                report(progress, scanning + QString::number(kept));
            return true;
        });
        if (isCancelled(token))
            return {};
    }

    // Points into bySize, which must not change from here on: the groups, the jobs and the
    // survivors all refer to its files.
    std::vector<std::pair<int64_t, std::vector<File>*>> groups;
    for (auto& [size, paths] : bySize)
        if (paths.size() >= 2)
            groups.emplace_back(size, &paths);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<Group> result;
    const QString comparing = Lang::text("Comparing: ", "Comparaison : ");
    const QString total = QString::number(groups.size());
    for (size_t first = 0; first < groups.size();) {
        // One batch: consecutive size groups up to about batchBytes of first blocks.
        size_t end = first;
        int64_t bytes = 0;
        // The limits are tested before a group is added, so a batch may overshoot by its last
        // group but is never empty. Four files of 64 KiB or more count for 262,144 bytes, so 256
        // such groups close a batch by bytes.
        while (end < groups.size() && (end == first || (bytes < batchBytes && end - first < batchGroups))) {
            bytes += std::min(groups[end].first, partialLength) * int64_t(groups[end].second->size());
            ++end;
        }
        std::vector<HashJob> partialJobs;
        for (size_t i = first; i < end; ++i) {
            if (isCancelled(token))
                return {};
            report(progress, comparing + QString::number(i + 1) + QStringLiteral(" / ") + total);
            for (const File& file : *groups[i].second)
                partialJobs.push_back({&file, partialLength});
        }
        const auto partialKeys = hashAll(partialJobs, token);
        if (isCancelled(token))
            return {};

        // Unreadable files get no key at all, so they can never meet another file.
        std::vector<std::vector<std::vector<const File*>>> survivors(end - first);
        std::vector<HashJob> fullJobs;
        size_t k = 0;
        for (size_t i = first; i < end; ++i) {
            std::map<std::string, std::vector<const File*>> partial;
            for (const File& file : *groups[i].second) {
                if (partialKeys[k])
                    partial[*partialKeys[k]].push_back(&file);
                // Advances for files without a key too; otherwise every later file would be given
                // its neighbour's key.
                ++k;
            }
            for (auto& entry : partial)
                if (entry.second.size() >= 2)
                    survivors[i - first].push_back(std::move(entry.second));
        }
        // Files larger than the first block are told apart by their whole contents.
        for (size_t i = first; i < end; ++i)
            if (groups[i].first > partialLength)
                for (const auto& members : survivors[i - first])
                    for (const File* file : members)
                        fullJobs.push_back({file, -1});
        const auto fullKeys = hashAll(fullJobs, token);
        if (isCancelled(token))
            return {};

        // Starts again for the second list of keys, which has entries only for groups above
        // partialLength, in the order of survivors.
        k = 0;
        for (size_t i = first; i < end; ++i) {
            const int64_t size = groups[i].first;
            for (auto& members : survivors[i - first]) {
                std::vector<std::vector<const File*>> candidates;
                if (size > partialLength) {
                    std::map<std::string, std::vector<const File*>> full;
                    for (const File* file : members) {
                        if (fullKeys[k])
                            full[*fullKeys[k]].push_back(file);
                        ++k;
                    }
                    for (auto& entry : full)
                        candidates.push_back(std::move(entry.second));
                } else {
                    // At 65,536 bytes or less the first-block key already covered the whole file,
                    // so the survivors are final.
                    candidates.push_back(std::move(members));
                }
                for (std::vector<const File*>& candidate : candidates) {
                    // A set can fall apart in the full pass: five files with the same first block
                    // may split 3, 1 and 1, and only the three make a group.
                    if (candidate.size() < 2)
                        continue;
                    std::sort(candidate.begin(), candidate.end(),
                              [](const File* a, const File* b) { return a->path < b->path; });
                    Group group;
                    // Copies the files out, as the originals disappear with bySize on return.
                    for (const File* file : candidate)
                        group.push_back(*file);
                    result.push_back(std::move(group));
                }
            }
        }
        first = end;
    }
    // A scan stopped while the last files were read would leave them out silently.
    if (isCancelled(token))
        return {};
    return result;
}

} // namespace Duplicates
