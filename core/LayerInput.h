#pragma once

#include "core/DecodedStream.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Where one decoding layer takes its compressed bytes: the file itself, or the
// decoded output of the layer below it (owned here). The stop is checked before
// every block taken, so each layer's output is handed on block by block with
// the stop checked in between, however much one block of the file decodes to.
class LayerInput {
public:
    using ReadFile = ssize_t (*)(int fd, void* buffer, size_t size);
    using StopAsked = std::function<bool()>;

    // Reads the file from its current offset through `fd`, which stays the caller's.
    LayerInput(int fd, ReadFile readFile, StopAsked stopAsked);
    LayerInput(std::unique_ptr<DecodedStream> below, StopAsked stopAsked);
    LayerInput(LayerInput&&) noexcept;
    LayerInput& operator=(LayerInput&&) noexcept;
    ~LayerInput();

    // The next block, at `*block` until the next call: its size; 0 at the end;
    // -1 on a failure (describeFailure), and for every call after that.
    ssize_t next(const void** block);
    // Up to `size` bytes copied into `buffer`; the same answers.
    ssize_t read(void* buffer, size_t size);
    // Hands `bytes` out again before anything not yet taken: what a look at the
    // start of the input took from it.
    void giveBack(std::vector<char> bytes);

    bool failed() const { return failure_ != Failure::none; }
    // The failure as the layer above reports it: the layer below's own text,
    // errno and damage unchanged; else the stop (no damage), or the file's read.
    void describeFailure(std::string& message, int& errorCode, DecodedStream::Damage& damage) const;

    const StopAsked& stopAsked() const { return stopAsked_; }

private:
    // Whether the stop is asked (then a failure).
    bool stopNow();
    ssize_t readFile(void* buffer, size_t size);
    ssize_t take(const void** block);

    enum class Failure { none, stopped, file, below };
    int fd_ = -1;
    ReadFile readFile_ = nullptr;
    std::unique_ptr<DecodedStream> below_;
    StopAsked stopAsked_;
    std::vector<char> buffer_; // the file's blocks handed out by next()
    std::vector<char> held_;   // bytes given back, from heldAt_ on
    size_t heldAt_ = 0;
    const char* rest_ = nullptr; // the part of the last block below not yet copied by read()
    size_t restSize_ = 0;
    Failure failure_ = Failure::none;
    int fileError_ = 0;
};
