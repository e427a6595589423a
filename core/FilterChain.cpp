#include "core/FilterChain.h"

#include "core/FilterStream.h"
#include "core/GzipInflater.h"
#include "core/Lang.h"

#include <algorithm>
#include <archive.h>
#include <unistd.h>

namespace {

// The layer a look found: the stream it kept (a single filter, or a start that
// could not be decoded), else that filter decoding `input`.
std::unique_ptr<DecodedStream> layerFrom(LayerInput input, FilterStream::Look& look)
{
    if (look.stream)
        return std::move(look.stream);
    return FilterStream::decode(std::move(input), look.code);
}

// Filter layers a stream decodes: one, or more where libarchive stacked
// streams of the same filter in one handle.
int layersIn(const DecodedStream& layer)
{
    const auto* stream = dynamic_cast<const FilterStream*>(&layer);
    return stream ? std::max(stream->layers(), 1) : 1;
}

} // namespace

FilterChain::FilterChain(LayerInput out, const DecodedStream* innermost, int layers, bool outermostInflated)
    : out_(std::move(out)), innermost_(innermost), layers_(layers), outermostInflated_(outermostInflated)
{
}

std::unique_ptr<FilterChain> FilterChain::open(int fd, ReadFile readFile, StopAsked stopAsked, bool inflateGzip)
{
    LayerInput input(fd, readFile, stopAsked);
    std::unique_ptr<DecodedStream> layer;
    bool inflated = false;
    if (inflateGzip && GzipInflater::recognises(fd)) {
        layer = std::make_unique<GzipInflater>(std::move(input));
        inflated = true;
    } else {
        FilterStream::Look look = FilterStream::look(input, !inflateGzip);
        if (look.code == ARCHIVE_FILTER_NONE || look.code < 0) {
            // Read as it is: the archive reader tries the file from its start.
            ::lseek(fd, 0, SEEK_SET);
            return nullptr;
        }
        inflated = look.code == ARCHIVE_FILTER_GZIP && inflateGzip;
        layer = inflated ? std::make_unique<GzipInflater>(std::move(input)) : layerFrom(std::move(input), look);
    }
    // Each layer's output is looked at for another filter inside it.
    int layers = layersIn(*layer);
    const DecodedStream* innermost = layer.get();
    LayerInput out(std::move(layer), stopAsked);
    while (layers <= maxLayers && !innermost->failed()) {
        FilterStream::Look look = FilterStream::look(out, false);
        if (look.code == ARCHIVE_FILTER_NONE)
            break;
        if (layers == maxLayers && look.code >= 0) {
            ++layers; // one filter more inside: not decoded
            break;
        }
        layer = look.code == ARCHIVE_FILTER_GZIP && !look.stream ? std::make_unique<GzipInflater>(std::move(out))
                                                                 : layerFrom(std::move(out), look);
        if (look.code >= 0) // a start that could not be decoded is this layer's failure, not a layer
            layers += layersIn(*layer);
        innermost = layer.get();
        out = LayerInput(std::move(layer), stopAsked);
    }
    auto chain = std::unique_ptr<FilterChain>(new FilterChain(std::move(out), innermost, layers, inflated));
    if (layers > maxLayers) {
        // Refused with its own text, not read as an archive still compressed.
        chain->failed_ = true;
        chain->damage_ = Damage::undecodable;
        chain->message_ =
            Lang::text("The archive is nested too deeply", "L'archive est imbriquée trop profondément").toStdString();
    }
    return chain;
}

ssize_t FilterChain::read(const void** block)
{
    if (failed_)
        return -1;
    const ssize_t n = out_.next(block);
    if (n < 0 && !failed_) {
        failed_ = true;
        out_.describeFailure(message_, errorCode_, damage_);
    }
    return n;
}
