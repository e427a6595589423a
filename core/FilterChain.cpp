#include "core/FilterChain.h"

#include "core/FilterStream.h"
#include "core/GzipInflater.h"

#include <archive.h>
#include <unistd.h>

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
        if (look.stream)
            layer = std::move(look.stream);
        else if (look.code == ARCHIVE_FILTER_GZIP && inflateGzip)
            layer = std::make_unique<GzipInflater>(std::move(input));
        else
            layer = FilterStream::decode(std::move(input), look.code);
        inflated = look.code == ARCHIVE_FILTER_GZIP && inflateGzip;
    }
    // Each layer's output is looked at for another filter inside it.
    int layers = 1;
    const DecodedStream* innermost = layer.get();
    LayerInput out(std::move(layer), stopAsked);
    while (layers < maxLayers && !innermost->failed()) {
        FilterStream::Look look = FilterStream::look(out, false);
        if (look.code == ARCHIVE_FILTER_NONE)
            break;
        if (look.stream)
            layer = std::move(look.stream);
        else if (look.code == ARCHIVE_FILTER_GZIP)
            layer = std::make_unique<GzipInflater>(std::move(out));
        else
            layer = FilterStream::decode(std::move(out), look.code);
        ++layers;
        innermost = layer.get();
        out = LayerInput(std::move(layer), stopAsked);
    }
    return std::unique_ptr<FilterChain>(new FilterChain(std::move(out), innermost, layers, inflated));
}

ssize_t FilterChain::read(const void** block)
{
    const ssize_t n = out_.next(block);
    if (n < 0 && !failed_) {
        failed_ = true;
        out_.describeFailure(message_, errorCode_, damage_);
    }
    return n;
}
