#include "core/FilterStream.h"

#include "core/Lang.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <strings.h>

namespace {

// Empty answers accepted in a row before the stream counts as damaged.
constexpr int maxEmpty = 64;

bool holds(const std::string& text, const char* part)
{
    return strcasestr(text.c_str(), part) != nullptr;
}

// What a filter's failure text says failed. libbz2 and liblzma report a block
// whose CRC or check does not match as a data error, under the same text as
// other corruption their checks catch.
DecodedStream::Damage damageIn(const std::string& text)
{
    using Damage = DecodedStream::Damage;
    if (holds(text, "checksum") || holds(text, "CRC") || holds(text, "bzip decompression failed")
        || holds(text, "Corrupted input data"))
        return Damage::check;
    if (holds(text, "truncated") || holds(text, "No progress is possible") || holds(text, "less bytes")
        || holds(text, "premature"))
        return Damage::truncated;
    return Damage::undecodable;
}

} // namespace

FilterStream::FilterStream(LayerInput input) : input_(std::move(input)) {}

FilterStream::~FilterStream()
{
    if (handle_)
        archive_read_free(handle_);
}

ssize_t FilterStream::readBlock(archive* a, void* data, const void** block)
{
    auto* self = static_cast<FilterStream*>(data);
    const ssize_t n = self->input_.next(block);
    if (n < 0) {
        std::string text;
        int code = 0;
        Damage damage = Damage::none;
        self->input_.describeFailure(text, code, damage);
        archive_set_error(a, code != 0 ? code : -1, "%s", text.c_str());
        return -1;
    }
    if (self->looking_ && n > 0) {
        if (self->looked_.size() + size_t(n) > maxLook) {
            archive_set_error(a, -1, "%s", Lang::text("Damaged archive", "Archive abîmée").toStdString().c_str());
            return -1;
        }
        const char* bytes = static_cast<const char*>(*block);
        self->looked_.insert(self->looked_.end(), bytes, bytes + n);
    }
    return n;
}

bool FilterStream::openHandle()
{
    // The raw format hands out the decoded bytes as one member; an empty
    // decoded stream is read as such.
    archive_read_support_format_raw(handle_);
    archive_read_support_format_empty(handle_);
    archive_read_set_callback_data(handle_, this);
    archive_read_set_read_callback(handle_, readBlock);
    if (archive_read_open1(handle_) != ARCHIVE_OK)
        return false;
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(handle_, &entry);
    if (result == ARCHIVE_EOF)
        finished_ = true;
    return result == ARCHIVE_OK || result == ARCHIVE_EOF;
}

FilterStream::Look FilterStream::look(LayerInput& input, bool keepGzip)
{
    std::unique_ptr<FilterStream> stream(new FilterStream(std::move(input)));
    stream->handle_ = archive_read_new();
    if (!stream->handle_) {
        input = std::move(stream->input_);
        return {};
    }
    archive_read_support_filter_all(stream->handle_);
    stream->looking_ = true;
    const bool opened = stream->openHandle();
    stream->looking_ = false;
    // The filters libarchive stacked, innermost first, then the file itself;
    // none at all when one of them failed to decode the stream's start.
    const int count = archive_filter_count(stream->handle_);
    if (count == 0 || stream->input_.failed()) {
        stream->fail();
        return {-1, std::move(stream)};
    }
    const int code = count > 1 ? archive_filter_code(stream->handle_, count - 2) : ARCHIVE_FILTER_NONE;
    if (opened && count == 2 && (code != ARCHIVE_FILTER_GZIP || keepGzip)) {
        stream->looked_ = {};
        return {code, std::move(stream)};
    }
    archive_read_free(stream->handle_);
    stream->handle_ = nullptr;
    input = std::move(stream->input_);
    input.giveBack(std::move(stream->looked_));
    return {code, nullptr};
}

std::unique_ptr<FilterStream> FilterStream::decode(LayerInput input, int code)
{
    std::unique_ptr<FilterStream> stream(new FilterStream(std::move(input)));
    stream->handle_ = archive_read_new();
    if (!stream->handle_) {
        stream->fail();
        return stream;
    }
    // That filter alone, without the bidding that would stack the ones inside
    // it. Filters run as outside programs are only offered for bidding, and so
    // is compress: it reads its header as soon as it is set up, which on a
    // handle without input yet reads through a null pointer. Offered alone, it
    // is set up once the input is there, and stacks only a compress stream
    // inside it (counted in layers()).
    const bool appended =
        code != ARCHIVE_FILTER_COMPRESS && archive_read_append_filter(stream->handle_, code) == ARCHIVE_OK;
    if (!appended) {
        archive_clear_error(stream->handle_);
        archive_read_support_filter_by_code(stream->handle_, code);
    }
    if (!stream->openHandle()) {
        stream->fail();
        return stream;
    }
    // A bid declined would hand the layer out undecoded as its own output.
    if (stream->layers() < 1) {
        const std::string text = Lang::text("Damaged archive", "Archive abîmée").toStdString();
        archive_set_error(stream->handle_, -1, "%s", text.c_str());
        stream->fail();
    }
    return stream;
}

int FilterStream::layers() const
{
    // The filters of the handle, then the file itself.
    return handle_ ? std::max(archive_filter_count(handle_) - 1, 0) : 0;
}

void FilterStream::fail()
{
    if (input_.failed()) {
        // The stop, the file's read or a layer below: nothing this layer found.
        input_.describeFailure(message_, errorCode_, damage_);
    } else {
        const char* text = handle_ ? archive_error_string(handle_) : nullptr;
        message_ = text && *text ? std::string(text) : Lang::text("Damaged archive", "Archive abîmée").toStdString();
        damage_ = text && *text ? damageIn(message_) : Damage::undecodable;
    }
    failed_ = true;
}

ssize_t FilterStream::read(const void** block)
{
    if (failed_)
        return -1;
    if (finished_)
        return 0;
    for (int empty = 0; empty <= maxEmpty; ++empty) {
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(handle_, block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            // libarchive's filters check what their format stores (a bzip2
            // stream's CRCs, an xz block's check, a zstd or lz4 frame's
            // checksum) before they answer the end.
            finished_ = true;
            return 0;
        }
        if (result != ARCHIVE_OK)
            break;
        if (size > 0)
            return ssize_t(size);
    }
    fail();
    return -1;
}
