#include "tools/Duplicates.h"

#include "core/Lang.h"
#include "tools/SafeReader.h"
#include "tools/TreeWalk.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

struct DevIno {
    uint64_t dev;
    uint64_t ino;
    bool operator==(const DevIno&) const = default;
};

struct DevInoHash {
    size_t operator()(const DevIno& k) const { return std::hash<uint64_t>()(k.dev * 0x9e3779b97f4a7c15ULL ^ k.ino); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct HashJob {
    const std::string* path;
    int64_t limit;
    int64_t size;
};

// Hashes every job, several at once when there are enough bytes or files to pay
// for the threads. Results keep the jobs' order.
std::vector<std::optional<std::string>> hashAll(const std::vector<HashJob>& jobs, const CancelTokenPtr& token)
{
    std::vector<std::optional<std::string>> keys(jobs.size());
    int64_t bytes = 0;
    for (const HashJob& job : jobs)
        bytes += job.limit >= 0 ? std::min(job.limit, job.size) : job.size;
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const bool worthIt = bytes >= 4 * SafeReader::chunkSize || jobs.size() >= 64;
    const unsigned workers = worthIt ? std::min<unsigned>(cores, unsigned(jobs.size())) : 1;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            keys[i] = Duplicates::hash(*jobs[i].path, jobs[i].limit, jobs[i].size, token);
    };
    std::vector<std::jthread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    return keys;
}

// Size groups are read in batches of about this many bytes, so the threads of
// one batch share many small groups.
constexpr int64_t batchBytes = 64 * 1'048'576;
constexpr size_t batchGroups = 512;

void report(const std::function<void(const QString&)>& progress, const QString& text)
{
    if (progress)
        progress(text);
}

} // namespace

namespace Duplicates {

std::optional<std::string> hash(const std::string& path, int64_t limit, int64_t expectedSize,
                                const CancelTokenPtr& token)
{
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    const SafeReader::Status status = SafeReader::read(
        path, limit, token, [&](const char* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); },
        [&](const struct stat& st) { return expectedSize < 0 || int64_t(st.st_size) == expectedSize; });
    if (status != SafeReader::Status::complete)
        return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size_t(len) * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 15]);
    }
    return hex;
}

std::vector<Group> find(const std::vector<std::string>& roots, const CancelTokenPtr& token,
                        const std::function<void(const QString&)>& progress)
{
    std::unordered_map<int64_t, std::vector<std::string>> bySize;
    std::unordered_set<DevIno, DevInoHash> seen;
    const QString scanning = Lang::text("Scanning: ", "Lecture : ");
    for (const std::string& root : roots) {
        int64_t kept = 0;
        TreeWalk::walk(root, false, token, [&](const DirWalk::Entry& entry) {
            if (!S_ISREG(entry.st.st_mode) || entry.st.st_size < 1)
                return true;
            if (!seen.insert(DevIno{uint64_t(entry.st.st_dev), uint64_t(entry.st.st_ino)}).second)
                return true;
            bySize[int64_t(entry.st.st_size)].push_back(entry.path);
            if (++kept % 500 == 0)
                report(progress, scanning + QString::number(kept));
            return true;
        });
        if (isCancelled(token))
            return {};
    }

    std::vector<std::pair<int64_t, std::vector<std::string>*>> groups;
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
        while (end < groups.size() && (end == first || (bytes < batchBytes && end - first < batchGroups))) {
            bytes += std::min(groups[end].first, partialLength) * int64_t(groups[end].second->size());
            ++end;
        }
        std::vector<HashJob> partialJobs;
        for (size_t i = first; i < end; ++i) {
            if (isCancelled(token))
                return {};
            report(progress, comparing + QString::number(i + 1) + QStringLiteral(" / ") + total);
            for (const std::string& path : *groups[i].second)
                partialJobs.push_back({&path, partialLength, groups[i].first});
        }
        const auto partialKeys = hashAll(partialJobs, token);
        if (isCancelled(token))
            return {};

        // Unreadable files get no key at all, so they can never meet another file.
        std::vector<std::vector<std::vector<std::string>>> survivors(end - first);
        std::vector<HashJob> fullJobs;
        size_t k = 0;
        for (size_t i = first; i < end; ++i) {
            std::map<std::string, std::vector<std::string>> partial;
            for (const std::string& path : *groups[i].second) {
                if (partialKeys[k])
                    partial[*partialKeys[k]].push_back(path);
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
                    for (const std::string& path : members)
                        fullJobs.push_back({&path, -1, groups[i].first});
        const auto fullKeys = hashAll(fullJobs, token);
        if (isCancelled(token))
            return {};

        k = 0;
        for (size_t i = first; i < end; ++i) {
            const int64_t size = groups[i].first;
            for (auto& members : survivors[i - first]) {
                std::vector<std::vector<std::string>> candidates;
                if (size > partialLength) {
                    std::map<std::string, std::vector<std::string>> full;
                    for (const std::string& path : members) {
                        if (fullKeys[k])
                            full[*fullKeys[k]].push_back(path);
                        ++k;
                    }
                    for (auto& entry : full)
                        candidates.push_back(std::move(entry.second));
                } else {
                    candidates.push_back(std::move(members));
                }
                for (std::vector<std::string>& candidate : candidates) {
                    if (candidate.size() < 2)
                        continue;
                    std::sort(candidate.begin(), candidate.end());
                    Group group;
                    for (std::string& path : candidate)
                        group.push_back(File{std::move(path), size});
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
