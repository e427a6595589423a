#pragma once

#include "core/DecodedStream.h"
#include "core/LayerInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// A compressed file decoded one filter layer at a time: each layer (gzip
// through the checked inflater, any other filter through its own libarchive
// handle) reads the output of the layer below it block by block, the stop
// checked before every block, so no layer can decode a bomb's output out of
// reach of the stop. What the innermost layer holds (an archive) is handed out
// as one plain stream. A failure in any layer fails the whole stream with that
// layer's text.
class FilterChain : public DecodedStream {
public:
    using ReadFile = LayerInput::ReadFile;
    using StopAsked = LayerInput::StopAsked;

    // Layers decoded at most; a stream wrapped deeper fails, said to be
    // nested too deeply, before anything of it is read.
    static constexpr int maxLayers = 8;

    // The file's layers, read from its current offset through `fd` (the
    // caller's); null when the file has no filter, or the outermost one cannot
    // decode its start, with the file offset back at 0. Gzip layers go through
    // the checked inflater, except an outermost one without `inflateGzip`.
    static std::unique_ptr<FilterChain> open(int fd, ReadFile readFile, StopAsked stopAsked, bool inflateGzip);

    ssize_t read(const void** block) override;
    const std::string& message() const override { return message_; }
    int errorCode() const override { return errorCode_; }
    bool failed() const override { return failed_; }
    Damage damage() const override { return damage_; }
    // What the innermost layer's own checks covered.
    int64_t verified() const override { return innermost_->verified(); }

    // Whether the outermost layer is the checked gzip inflater.
    bool outermostInflated() const { return outermostInflated_; }
    int layers() const { return layers_; }

private:
    FilterChain(LayerInput out, const DecodedStream* innermost, int layers, bool outermostInflated);

    LayerInput out_; // the innermost layer, with what the last look took given back
    const DecodedStream* innermost_;
    int layers_;
    bool outermostInflated_;
    bool failed_ = false;
    Damage damage_ = Damage::none;
    std::string message_;
    int errorCode_ = 0;
};
