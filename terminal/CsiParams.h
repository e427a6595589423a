#pragma once

#include <cstddef>
#include <cstdint>

// The numbers of one control sequence, read from its parameter characters:
// an optional leading "?" marks a private sequence; the rest is split at every
// ";" (empty fields kept), and each field is an optional sign and decimal
// digits within the 64-bit range, anything else reading as 0. There is always
// at least one value.
struct CsiParams {
    static constexpr int maxCharacters = 64;

    bool isPrivate = false;
    int count = 0;
    int64_t values[maxCharacters + 1];

    static CsiParams parse(const char* text, size_t length);
    int64_t operator[](int i) const { return values[i]; }
};
