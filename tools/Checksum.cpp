#include "tools/Checksum.h"

#include "core/FileItem.h"
#include "core/Settings.h"

#include <openssl/evp.h>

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

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// MD5 runs on one core at best, so large files feed it on a helper thread while
// the caller's thread feeds SHA-256: the pass then takes as long as the slower
// digest instead of both together.
class SideDigest {
public:
    explicit SideDigest(EVP_MD_CTX* ctx) : ctx_(ctx), thread_([this] { run(); }) {}
    ~SideDigest()
    {
        stop_ = true;
        start_.release();
        thread_.join();
    }
    void feed(const unsigned char* data, size_t size)
    {
        data_ = data;
        size_ = size;
        start_.release();
    }
    void wait() { done_.acquire(); }

private:
    void run()
    {
        for (;;) {
            start_.acquire();
            if (stop_)
                return;
            EVP_DigestUpdate(ctx_, data_, size_);
            done_.release();
        }
    }
    EVP_MD_CTX* ctx_;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool stop_ = false; // written before start_.release(), read after acquire
    std::binary_semaphore start_{0};
    std::binary_semaphore done_{0};
    std::thread thread_;
};

// Below this size a helper thread costs more than it saves.
constexpr int64_t parallelFrom = 8 * Checksum::chunkSize;

} // namespace

namespace Checksum {

std::optional<Sums> compute(const std::string& path, const CancelTokenPtr& token,
                            const std::function<void(int64_t)>& progress)
{
    // O_NONBLOCK: opening a FIFO without a writer or a device must not hang;
    // anything that is not a regular file is refused right after the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;

    Digest md5 = makeDigest(EVP_md5());
    Digest sha = makeDigest(EVP_sha256());
    if (!md5 || !sha)
        return std::nullopt;

    std::unique_ptr<SideDigest> side;
    if (st.st_size >= parallelFrom)
        side = std::make_unique<SideDigest>(md5.get());

    std::vector<unsigned char> buffer(static_cast<size_t>(chunkSize));
    int64_t total = 0;
    for (;;) {
        if (isCancelled(token))
            return std::nullopt;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        if (side) {
            side->feed(buffer.data(), size_t(got));
            EVP_DigestUpdate(sha.get(), buffer.data(), size_t(got));
            side->wait();
        } else {
            EVP_DigestUpdate(md5.get(), buffer.data(), size_t(got));
            EVP_DigestUpdate(sha.get(), buffer.data(), size_t(got));
        }
        total += got;
        if (progress)
            progress(total);
    }
    side.reset();
    return Sums{finish(md5.get()), finish(sha.get()), Timestamp::fromTimespec(st.st_mtim)};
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
    Timestamp date = item.date;
    if (item.isLink) {
        struct stat st {};
        if (::stat(item.path.c_str(), &st) != 0)
            return std::nullopt;
        date = Timestamp::fromTimespec(st.st_mtim);
    }
    std::optional<Entry> e = entry(item.path);
    if (!e || e->date != date)
        return std::nullopt;
    return Settings::getString(QStringLiteral("ChecksumKind")).value_or(QString()) == QLatin1String("MD5") ? e->md5 : e->sha;
}

} // namespace Checksum
