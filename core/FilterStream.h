#pragma once

#include "core/DecodedStream.h"
#include "core/LayerInput.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct archive;

// One compression filter of libarchive's (bzip2, xz, zstd, lz4, lzip, compress,
// uuencoding, and gzip where the checked inflater is not used) decoding one
// layer of a stream, handed out as one plain stream, one filter block at a
// time. Its libarchive handle decodes that layer only: whatever the layer
// holds is handed out as it is, for the layer above to decode in its turn.
class FilterStream : public DecodedStream {
public:
    // What a look at the start of an input found.
    struct Look {
        // The outermost filter's code (ARCHIVE_FILTER_NONE when there is none);
        // -1 when the start of the stream could not be decoded.
        int code = -1;
        // Set when the stream holds that one filter and no other, and it was
        // kept (the input is then its own), or when the start could not be
        // decoded (a failed stream, holding the input too).
        std::unique_ptr<FilterStream> stream;
    };
    // Looks at the start of `input` with every filter libarchive knows. Unless
    // a stream is made (see Look), what the look took is given back to
    // `input`. A single gzip layer is kept only with `keepGzip`.
    static Look look(LayerInput& input, bool keepGzip);
    // The layer of filter `code` decoded from `input`; a failed stream when it
    // cannot be opened.
    static std::unique_ptr<FilterStream> decode(LayerInput input, int code);

    ~FilterStream() override;
    FilterStream(const FilterStream&) = delete;
    FilterStream& operator=(const FilterStream&) = delete;

    ssize_t read(const void** block) override;
    // libarchive's text, or the failure of the layer below unchanged.
    const std::string& message() const override { return message_; }
    int errorCode() const override { return errorCode_; }
    bool failed() const override { return failed_; }
    // Read from libarchive's text, the one thing its filters say of a
    // failure; a layer below's failure as that layer said it.
    Damage damage() const override { return damage_; }
    // libarchive's filters do not say which bytes a check covered: none is
    // known right before the stream's end.
    int64_t verified() const override { return 0; }
    // Filter layers this stream decodes: one, or more where libarchive stacked
    // a stream of the same filter inside it.
    int layers() const;

    // Bytes a look may take from its input before giving up on the stream.
    static constexpr size_t maxLook = 32 << 20;

private:
    explicit FilterStream(LayerInput input);
    static ssize_t readBlock(archive* a, void* data, const void** block);
    // Opens the handle (its filters and formats set) on the input.
    bool openHandle();
    void fail();

    archive* handle_ = nullptr;
    LayerInput input_;
    bool looking_ = false;  // what the input hands out is kept in looked_
    std::vector<char> looked_;
    bool failed_ = false;
    bool finished_ = false;
    Damage damage_ = Damage::none;
    std::string message_;
    int errorCode_ = 0;
};
