/*
 * Feeds a decoding layer from a file descriptor or from the stream below it. Both next, which
 * lends a block, and read, which copies, serve bytes given back first, then what is left of a
 * partly copied block, and only then take new input. The first failure is kept in failure_, ends
 * later calls with -1, and is put into words by describeFailure.
 */
#include "core/LayerInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t fileBlock = 64 * 1024;

} // namespace

LayerInput::LayerInput(int fd, ReadFile readFile, StopAsked stopAsked)
    : fd_(fd), readFile_(readFile), stopAsked_(std::move(stopAsked))
{
}

LayerInput::LayerInput(std::unique_ptr<DecodedStream> below, StopAsked stopAsked)
    : below_(std::move(below)), stopAsked_(std::move(stopAsked))
{
}

LayerInput::LayerInput(LayerInput&&) noexcept = default;
LayerInput& LayerInput::operator=(LayerInput&&) noexcept = default;
LayerInput::~LayerInput() = default;

void LayerInput::giveBack(std::vector<char> bytes)
{
    // Replaces whatever was still held, so bytes given back earlier must have been consumed by
    // then.
    held_ = std::move(bytes);
    heldAt_ = 0;
}

bool LayerInput::stopNow()
{
    if (stopAsked_ && stopAsked_())
        failure_ = Failure::stopped;
    // Also true for an earlier failure, even when no stop is asked now.
    return failed();
}

ssize_t LayerInput::readFile(void* buffer, size_t size)
{
    for (;;) {
        // A read broken off by a signal is tried again; errno is saved at once, before another
        // call can change it.
        const ssize_t n = readFile_(fd_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fileError_ = errno;
            failure_ = Failure::file;
        }
        return n;
    }
}

// The next block from the file or the layer below, the stop checked first.
ssize_t LayerInput::take(const void** block)
{
    if (stopNow())
        return -1;
    if (below_) {
        const ssize_t n = below_->read(block);
        // The details stay in the layer below, where describeFailure fetches them.
        if (n < 0)
            failure_ = Failure::below;
        return n;
    }
    if (buffer_.empty())
        buffer_.resize(fileBlock);
    *block = buffer_.data();
    return readFile(buffer_.data(), buffer_.size());
}

ssize_t LayerInput::next(const void** block)
{
    if (failed())
        return -1;
    if (heldAt_ < held_.size()) {
        *block = held_.data() + heldAt_;
        const size_t n = held_.size() - heldAt_;
        // Marks the bytes as handed out but keeps the vector, since the caller's block points into
        // it until the next call.
        heldAt_ = held_.size();
        return ssize_t(n);
    }
    if (!held_.empty())
        held_ = {}; // handed out whole, and no longer referred to
    // An earlier read may have copied only part of a block; its remainder must go out before a new
    // one is taken.
    if (restSize_ > 0) {
        *block = rest_;
        const size_t n = restSize_;
        restSize_ = 0;
        return ssize_t(n);
    }
    return take(block);
}

ssize_t LayerInput::read(void* buffer, size_t size)
{
    if (failed())
        return -1;
    if (heldAt_ < held_.size()) {
        const size_t n = std::min(size, held_.size() - heldAt_);
        std::memcpy(buffer, held_.data() + heldAt_, n);
        heldAt_ += n;
        return ssize_t(n);
    }
    if (!held_.empty())
        held_ = {};
    if (restSize_ == 0) {
        // The file straight into the caller's buffer, the stop checked first.
        if (!below_)
            return stopNow() ? -1 : readFile(buffer, size);
        const void* block = nullptr;
        const ssize_t n = take(&block);
        if (n <= 0)
            return n;
        // Points into the block lent by the layer below, which is asked again only once restSize_
        // is back to 0.
        rest_ = static_cast<const char*>(block);
        restSize_ = size_t(n);
    }
    // With a block of 10 bytes and a size of 4, successive calls return 4, 4 and 2.
    const size_t n = std::min(size, restSize_);
    std::memcpy(buffer, rest_, n);
    rest_ += n;
    restSize_ -= n;
    return ssize_t(n);
}

void LayerInput::describeFailure(std::string& message, int& errorCode, DecodedStream::Damage& damage) const
{
    switch (failure_) {
    case Failure::below:
        message = below_->message();
        errorCode = below_->errorCode();
        damage = below_->damage();
        return;
    case Failure::stopped:
        message = "cancelled";
        errorCode = ECANCELED;
        damage = DecodedStream::Damage::none;
        return;
    case Failure::file:
        message = std::strerror(fileError_);
        errorCode = fileError_;
        damage = DecodedStream::Damage::readError;
        return;
    case Failure::none:
        return;
    }
}
