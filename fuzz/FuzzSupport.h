#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

// Keeps every target away from the user's own settings and runtime folders:
// whatever a parser reaches writes into a scratch folder of its own.
inline void useScratchHome()
{
    static const bool done = [] {
        static std::string base = QDir::tempPath().toStdString() + "/tarvelo-fuzz-XXXXXX";
        if (::mkdtemp(base.data())) {
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(base, ignored);
            });
            ::setenv("HOME", base.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        return true;
    }();
    (void)done;
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Aborts with a message, so libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                                        \
    do {                                                                                                             \
        if (!(condition)) {                                                                                          \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                     \
            std::abort();                                                                                            \
        }                                                                                                            \
    } while (0)

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useScratchHome();
    return 0;
}
