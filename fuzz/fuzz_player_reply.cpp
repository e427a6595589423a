// The companion player's reply, as it comes off the socket: the HTTP reply
// reader keeps within its limits and gives the same result however the bytes
// are split, and any body gives a state (the blank one when refused).
#include "FuzzSupport.h"
#include "app/extras/HttpReply.h"
#include "app/extras/PlinkarLink.h"

namespace {

constexpr qsizetype maxHead = 8 * 1024;
constexpr qsizetype maxBody = PlinkarLink::maxReply - 1;

HttpReply read(const QByteArray& bytes, qsizetype step, bool closed)
{
    HttpReply reply(maxHead, maxBody);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        reply.feed(bytes.mid(at, step));
    if (closed)
        reply.finish();
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: how the rest is split, and whether the server hung up after it.
    const qsizetype step = 1 + (data[0] & 0x7f);
    const bool closed = data[0] & 0x80;
    const QByteArray bytes = ::bytes(data + 1, size - 1);
    const HttpReply whole = read(bytes, std::max<qsizetype>(1, bytes.size()), closed);
    const HttpReply split = read(bytes, step, closed);
    FUZZ_CHECK(whole.state() == split.state());
    FUZZ_CHECK(whole.body() == split.body());
    FUZZ_CHECK(whole.body().size() <= maxBody);
    if (whole.state() != HttpReply::State::done)
        FUZZ_CHECK(whole.body().isEmpty() || whole.state() == HttpReply::State::reading);

    const PlinkarLink::State state = PlinkarLink::parse(whole.state() == HttpReply::State::done ? whole.body() : bytes);
    if (!state.available)
        FUZZ_CHECK(state == PlinkarLink::State());
    else
        FUZZ_CHECK(PlinkarLink::supported(state.appVersion));
    return 0;
}
