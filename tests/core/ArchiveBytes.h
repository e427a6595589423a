#pragma once

// Archives written byte by byte, for the formats and the damage libarchive's
// writers cannot make: little-endian fields and the checksums those formats use.
#include <cstdint>
#include <string>

struct Bytes {
    std::string data;

    Bytes& u8(unsigned value)
    {
        data += char(value & 0xff);
        return *this;
    }
    Bytes& u16(unsigned value) { return u8(value).u8(value >> 8); }
    Bytes& u32(uint32_t value) { return u16(value & 0xffff).u16(value >> 16); }
    Bytes& raw(const std::string& bytes)
    {
        data += bytes;
        return *this;
    }
    size_t size() const { return data.size(); }
};

// CRC-32 as zip and rar use it.
inline uint32_t crc32Of(const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// CRC-16 as lha uses it.
inline uint16_t crc16Of(const std::string& bytes)
{
    uint16_t crc = 0;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = uint16_t((crc >> 1) ^ (0xa001u & (0u - (crc & 1))));
    }
    return crc;
}

// Bytes that no compressor shrinks, the same on every run.
inline std::string noiseBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t state = seed;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return out;
}
