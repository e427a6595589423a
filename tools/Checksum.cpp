#include "tools/Checksum.h"

#include "core/FileItem.h"
#include "core/Sys.h"
#include "core/Settings.h"
#include "platform/UniqueFd.h"

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

std::mutex cacheLock;
std::unordered_map<std::string, Checksum::Entry> cache;

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

Digest makeDigest(const EVP_MD* md)
{
    Digest ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        ctx.reset();
    return ctx;
}

QString finish(EVP_MD_CTX* ctx)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex());
}

// MD5 runs on one core at best, so large files feed it on a helper thread while
// the reading thread feeds SHA-256: the pass then takes as long as the slower
// digest instead of both together. A ring of chunks lets the helper lag a few
// chunks behind, so neither thread waits on the other's wake-up at every chunk.
class SideDigest {
public:
    static constexpr int ringSize = 4;

    explicit SideDigest(EVP_MD_CTX* ctx) : ctx_(ctx)
    {
        for (auto& buffer : buffers_)
            buffer.resize(static_cast<size_t>(Checksum::chunkSize));
        thread_ = std::thread([this] { run(); });
    }
    ~SideDigest()
    {
        stop_.store(true);
        ready_.release();
        thread_.join();
    }
    // The next free chunk to read into; waits while the helper holds them all.
    unsigned char* next()
    {
        free_.acquire();
        return buffers_[size_t(write_)].data();
    }
    // Hands the chunk from next() over; `size` 0 gives it back unused.
    void publish(size_t size)
    {
        if (size == 0) {
            free_.release();
            return;
        }
        sizes_[size_t(write_)] = size;
        write_ = (write_ + 1) % ringSize;
        ready_.release();
    }
    // Waits until every published chunk has been digested.
    void drain()
    {
        for (int i = 0; i < ringSize; ++i)
            free_.acquire();
        free_.release(ringSize);
    }

private:
    void run()
    {
        int read = 0;
        for (;;) {
            ready_.acquire();
            if (stop_.load())
                return;
            EVP_DigestUpdate(ctx_, buffers_[size_t(read)].data(), sizes_[size_t(read)]);
            read = (read + 1) % ringSize;
            free_.release();
        }
    }

    EVP_MD_CTX* ctx_;
    std::array<std::vector<unsigned char>, ringSize> buffers_;
    std::array<size_t, ringSize> sizes_{};
    int write_ = 0;
    std::atomic<bool> stop_{false};
    std::counting_semaphore<2 * ringSize> free_{ringSize};
    std::counting_semaphore<2 * ringSize> ready_{0}; // room for the stop signal
    std::thread thread_;
};

bool sameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Below this size a helper thread costs more than it saves.
constexpr int64_t parallelFrom = 8 * Checksum::chunkSize;

} // namespace

namespace Checksum {

std::optional<Sums> compute(const std::string& path, const CancelTokenPtr& token,
                            const std::function<void(int64_t)>& progress,
                            const std::function<void(int64_t)>& opened)
{
    // Only a regular file is opened: never a FIFO or a device.
    struct stat st {};
    const UniqueFd file(Sys::openRegularFile(path, nullptr, &st));
    if (!file)
        return std::nullopt;
    const int fd = file.get();

    if (opened)
        opened(int64_t(st.st_size));

    Digest md5 = makeDigest(EVP_md5());
    Digest sha = makeDigest(EVP_sha256());
    if (!md5 || !sha)
        return std::nullopt;

    std::unique_ptr<SideDigest> side;
    std::vector<unsigned char> own;
    if (st.st_size >= parallelFrom)
        side = std::make_unique<SideDigest>(md5.get());
    else
        own.resize(static_cast<size_t>(chunkSize));

    int64_t total = 0;
    for (;;) {
        if (isCancelled(token))
            return std::nullopt;
        unsigned char* buffer = side ? side->next() : own.data();
        ssize_t got;
        do
            got = ::read(fd, buffer, static_cast<size_t>(chunkSize));
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            if (side)
                side->publish(0);
            if (got < 0)
                return std::nullopt;
            break;
        }
        if (side) {
            side->publish(size_t(got));
        } else {
            EVP_DigestUpdate(md5.get(), buffer, size_t(got));
        }
        EVP_DigestUpdate(sha.get(), buffer, size_t(got));
        total += got;
        if (progress)
            progress(total);
    }
    if (side) {
        side->drain();
        side.reset();
    }
    // A file written to, truncated or replaced while it was read gives sums that
    // belong to no version of it: they are shown but must not be cached.
    struct stat after {};
    struct stat now {};
    const bool stable = ::fstat(fd, &after) == 0 && ::stat(path.c_str(), &now) == 0 && sameVersion(st, after)
        && sameVersion(st, now);
    return Sums{finish(md5.get()), finish(sha.get()), Timestamp::fromTimespec(st.st_mtim), int64_t(st.st_size),
                stable};
}

QString normalize(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text.toLower()) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))
            out.append(c);
    }
    return out;
}

std::optional<QString> matches(const QString& expected, const Sums& sums)
{
    const QString e = normalize(expected);
    if (e.isEmpty())
        return std::nullopt;
    if (e == sums.md5)
        return QStringLiteral("MD5");
    if (e == sums.sha)
        return QStringLiteral("SHA-256");
    return std::nullopt;
}

void store(const std::string& path, Timestamp date, const QString& md5, const QString& sha)
{
    std::lock_guard lock(cacheLock);
    cache[path] = Entry{date, md5, sha};
}

std::optional<Entry> entry(const std::string& path)
{
    std::lock_guard lock(cacheLock);
    auto it = cache.find(path);
    if (it == cache.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> cached(const FileItem& item)
{
    // A link's own date says nothing about the file it points to: the sums are
    // valid only while the target's date is the one they were computed for.
    // The target's date comes with the listing: this runs for every painted cell,
    // on the main thread, and must not read the disk.
    Timestamp date = item.date;
    if (item.isLink) {
        if (item.targetDate == Timestamp::none())
            return std::nullopt;
        date = item.targetDate;
    }
    std::optional<Entry> e = entry(item.path);
    if (!e || e->date != date)
        return std::nullopt;
    return Settings::getString(QStringLiteral("ChecksumKind")).value_or(QString()) == QLatin1String("MD5") ? e->md5 : e->sha;
}

} // namespace Checksum
