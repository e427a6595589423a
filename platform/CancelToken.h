#pragma once

#include <atomic>
#include <exception>
#include <memory>

// Thrown by long operations when their cancellation token is set. It is not a
// SysError on purpose: a cancellation ends the work but never becomes an error line.
struct CancelledError : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// Set once by the user interface, polled by background work without a lock.
// Work that starts again gets a fresh token; a token never goes back to false.
class CancelToken {
public:
    std::atomic<bool> cancelled{false};

    void cancel() { cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
    // Convenience for loops that end by throwing.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancelledError();
    }
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

inline bool isCancelled(const CancelTokenPtr& token) { return token && token->isCancelled(); }
