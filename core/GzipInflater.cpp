#include "core/GzipInflater.h"

#include "core/Lang.h"

#include <cstring>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

namespace {

constexpr size_t inputSize = 256 * 1024;
// As libarchive's own gzip reader: 64 KiB blocks, and a block cut short by a
// failure is not handed out, so a damaged archive lists the same either way.
constexpr size_t outputSize = 64 * 1024;

bool isGzipStart(const uint8_t* p) { return p[0] == 0x1f && p[1] == 0x8b && p[2] == 8; }

} // namespace

bool GzipInflater::recognises(int fd)
{
    uint8_t head[3];
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && isGzipStart(head);
}

GzipInflater::GzipInflater(int fd, ReadFile readFile) : GzipInflater(LayerInput(fd, readFile, nullptr)) {}

GzipInflater::GzipInflater(LayerInput input)
    : input_(std::move(input)), state_(std::make_unique<inflate_state>()), in_(inputSize), out_(outputSize)
{
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    state_->next_in = in_.data();
    state_->avail_in = 0;
}

GzipInflater::~GzipInflater() = default;

// Moves the unread input to the front and reads more behind it; false when the
// input failed (the file's read, the stop, or the layer below, whose failure
// becomes this one's).
bool GzipInflater::fill()
{
    const size_t kept = state_->avail_in;
    if (kept > 0 && state_->next_in != in_.data())
        std::memmove(in_.data(), state_->next_in, kept);
    state_->next_in = in_.data();
    const ssize_t n = input_.read(in_.data() + kept, in_.size() - kept);
    if (n < 0) {
        inputFailed_ = true;
        input_.describeFailure(message_, errorCode_, inputDamage_);
        state_->avail_in = uint32_t(kept);
        return false;
    }
    if (n == 0)
        inputEnded_ = true;
    state_->avail_in = uint32_t(kept + size_t(n));
    return true;
}

// After a member's end: whether another member follows (then started), the
// stream ends, or the input failed. Bytes after the last member that are no
// gzip header are left unread, as libarchive's own gzip reader does (zero
// padding among them); the first one or two bytes of a gzip header at the
// very end are a member cut short, as gzip itself finds.
GzipInflater::After GzipInflater::nextMember()
{
    while (state_->avail_in < 3 && !inputEnded_)
        if (!fill())
            return After::inputFailed;
    const uint8_t* p = state_->next_in;
    if (state_->avail_in < 3) {
        const bool headerBegun = state_->avail_in > 0 && p[0] == 0x1f && (state_->avail_in == 1 || p[1] == 0x8b);
        return headerBegun ? After::cut : After::end;
    }
    if (!isGzipStart(p))
        return After::end;
    uint8_t* nextIn = state_->next_in;
    const uint32_t availIn = state_->avail_in;
    isal_inflate_reset(state_.get());
    state_->crc_flag = ISAL_GZIP;
    state_->next_in = nextIn;
    state_->avail_in = availIn;
    return After::another;
}

ssize_t GzipInflater::read(const void** block)
{
    if (failed_)
        return -1;
    if (pending_) {
        // The bytes verified before the failure were handed out: now the failure.
        failed_ = true;
        damage_ = pendingDamage_;
        return -1;
    }
    if (finished_)
        return 0;
    state_->next_out = out_.data();
    state_->avail_out = uint32_t(out_.size());
    auto produced = [&] { return ssize_t(out_.size() - state_->avail_out); };
    auto handOut = [&] {
        *block = out_.data();
        handedOut_ += produced();
        return produced();
    };
    auto fail = [&](Damage damage, const QString& text) -> ssize_t {
        if (message_.empty())
            message_ = text.toStdString();
        // Members whose check held before the failure, in this block, are
        // still right: they are handed out first, and the failure follows.
        if (verified_ > handedOut_) {
            pending_ = true;
            pendingDamage_ = damage;
            *block = out_.data();
            const ssize_t sound = ssize_t(verified_ - handedOut_);
            handedOut_ = verified_;
            return sound;
        }
        failed_ = true;
        damage_ = damage;
        return -1;
    };
    const auto readError = [] { return Lang::text("read error", "erreur de lecture"); };
    for (;;) {
        if (state_->avail_in == 0 && !inputEnded_ && !fill())
            return fail(inputDamage_, readError());
        const int result = isal_inflate(state_.get());
        if (result == ISAL_INCORRECT_CHECKSUM)
            return fail(Damage::check, Lang::text("gzip checksum error: the data is damaged",
                                                  "erreur de somme de contrôle gzip : les données sont abîmées"));
        if (result < 0)
            return fail(Damage::undecodable,
                        Lang::text("gzip decompression failed", "échec de la décompression gzip"));
        if (state_->block_state == ISAL_BLOCK_FINISH) {
            // The member's trailer checked out: what it inflated to is right.
            verified_ = handedOut_ + produced();
            switch (nextMember()) {
            case After::another: continue;
            case After::inputFailed: return fail(inputDamage_, readError());
            case After::cut:
                return fail(Damage::truncated, Lang::text("unexpected end of gzip input: the next member is cut short",
                                                          "fin inattendue de l'entrée gzip : le membre suivant est tronqué"));
            case After::end: finished_ = true; return handOut();
            }
        }
        if (state_->avail_out == 0)
            return handOut();
        if (state_->avail_in == 0 && inputEnded_)
            return fail(Damage::truncated, Lang::text("truncated gzip input", "entrée gzip tronquée"));
    }
}
