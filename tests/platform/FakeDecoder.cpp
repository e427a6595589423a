// A stand-in for tarvelo-decode, for the tests of DecodeHelper's handling of
// its helpers. The request's path says what to do; every reply's first text
// is the helper's process id.
//   "pid"       nothing more;
//   "limits"    the address-space limits in force while it works: soft, hard,
//               and the address space it had then (bytes, "inf" for none);
//   "grow"      keeps 1.5 GiB more address space than it had, so that it ends
//               after its reply;
//   "hold:DIR"  makes DIR/<pid>, then waits for DIR/go, adds how many helpers
//               held at once, and removes DIR/<pid>.
// FAKE_DECODER_HARD_LIMIT (bytes), when set, becomes the hard address-space
// limit before the first request, as a session's own limit would be.
#include "platform/DecodeHelper.h"
#include "tests/support/AddressSpace.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString limitText(rlim_t value) { return value == RLIM_INFINITY ? QStringLiteral("inf") : QString::number(value); }

DecodeHelper::Reply work(const DecodeHelper::Request& request)
{
    DecodeHelper::Reply reply;
    reply.texts << QString::number(::getpid());
    const std::string& what = request.path;
    if (what == "limits") {
        rlimit now{};
        ::getrlimit(RLIMIT_AS, &now);
        reply.texts << limitText(now.rlim_cur) << limitText(now.rlim_max) << QString::number(addressSpace());
    } else if (what == "grow") {
        // Reserved, never touched: address space, not memory.
        void* kept = ::mmap(nullptr, size_t(3) << 29, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (kept == MAP_FAILED)
            reply.texts << QStringLiteral("no room");
    } else if (what.starts_with("hold:")) {
        const QDir dir(QString::fromStdString(what.substr(5)));
        const QString mine = dir.filePath(QString::number(::getpid()));
        std::fclose(std::fopen(mine.toLocal8Bit().constData(), "w"));
        while (!dir.exists(QStringLiteral("go")))
            ::usleep(2000);
        reply.texts << QString::number(dir.entryList(QDir::Files).size() - 1);
        std::remove(mine.toLocal8Bit().constData());
    }
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0)
        return 2;
    if (const char* hard = std::getenv("FAKE_DECODER_HARD_LIMIT")) {
        const rlimit limit{rlim_t(std::atoll(hard)), rlim_t(std::atoll(hard))};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return 3;
    }
    return DecodeHelper::serve(work);
}
