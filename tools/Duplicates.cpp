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

// Hashes every path of a list, several at once when the list holds enough bytes
// to pay for the threads. Results keep the list's order.
std::vector<std::optional<std::string>> hashAll(const std::vector<std::string>& paths, int64_t limit, int64_t size,
                                                const CancelTokenPtr& token)
{
    std::vector<std::optional<std::string>> keys(paths.size());
    const int64_t perFile = limit >= 0 ? std::min(limit, size) : size;
    const int64_t bytes = perFile * int64_t(paths.size());
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const unsigned workers = bytes >= 8 * SafeReader::chunkSize ? std::min<unsigned>(cores, unsigned(paths.size())) : 1;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++)
            keys[i] = Duplicates::hash(paths[i], limit, size, token);
    };
    if (workers <= 1) {
        work();
        return keys;
    }
    std::vector<std::jthread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work);
    work();
    return keys;
}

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
    for (size_t i = 0; i < groups.size(); ++i) {
        if (isCancelled(token))
            return {};
        report(progress, comparing + QString::number(i + 1) + QStringLiteral(" / ") + total);
        const int64_t size = groups[i].first;
        const std::vector<std::string>& paths = *groups[i].second;

        // Unreadable files get no key at all, so they can never meet another file.
        std::map<std::string, std::vector<std::string>> partial;
        const auto partialKeys = hashAll(paths, partialLength, size, token);
        for (size_t k = 0; k < paths.size(); ++k)
            if (partialKeys[k])
                partial[*partialKeys[k]].push_back(paths[k]);

        for (auto& [key, members] : partial) {
            if (members.size() < 2)
                continue;
            std::vector<std::vector<std::string>> candidates;
            if (size > partialLength) {
                std::map<std::string, std::vector<std::string>> full;
                const auto fullKeys = hashAll(members, -1, size, token);
                for (size_t k = 0; k < members.size(); ++k)
                    if (fullKeys[k])
                        full[*fullKeys[k]].push_back(members[k]);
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
    // A scan stopped while the last files were read would leave them out silently.
    if (isCancelled(token))
        return {};
    return result;
}

} // namespace Duplicates
