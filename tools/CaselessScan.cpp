#include "tools/CaselessScan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isLetter(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// Setting bit 0x20 turns an upper-case ASCII letter into its lower case and
// leaves a lower-case one alone; no other byte becomes a letter that way, so
// "byte | 0x20 == letter" is an exact case-blind test. Other bytes compare as they are.
unsigned char foldBit(unsigned char c)
{
    return isLetter(c) ? 0x20 : 0;
}

bool anyHigh(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return true;
    return false;
}

} // namespace

CaselessScan::CaselessScan(const std::string& needle) : needle_(needle)
{
    for (char& c : needle_)
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    found_ = needle_.empty();
}

bool CaselessScan::matchesAt(const char* at)
{
    const size_t n = needle_.size();
    visited_ += n;
    for (size_t k = 0; k < n; ++k)
        if (lower(static_cast<unsigned char>(at[k])) != static_cast<unsigned char>(needle_[k]))
            return false;
    return true;
}

const char* CaselessScan::find(const char* data, size_t size)
{
    const size_t n = needle_.size();
    if (size < n) {
        visited_ += size;
        nonAscii_ = nonAscii_ || anyHigh(data, size);
        return nullptr;
    }
    const size_t positions = size - n + 1;
    const auto first = static_cast<unsigned char>(needle_.front());
    const auto last = static_cast<unsigned char>(needle_.back());
    const unsigned char firstFold = foldBit(first);
    const unsigned char lastFold = foldBit(last);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen positions at a time: a position is a likely match when its byte
    // is the needle's first letter and the byte n - 1 further its last one,
    // either case; only those are compared whole.
    const __m128i firstWant = _mm_set1_epi8(static_cast<char>(first));
    const __m128i lastWant = _mm_set1_epi8(static_cast<char>(last));
    const __m128i firstBit = _mm_set1_epi8(static_cast<char>(firstFold));
    const __m128i lastBit = _mm_set1_epi8(static_cast<char>(lastFold));
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= positions; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        high = _mm_or_si128(high, _mm_or_si128(a, b));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstBit), firstWant),
                                          _mm_cmpeq_epi8(_mm_or_si128(b, lastBit), lastWant));
        visited_ += 16;
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const char* at = data + i + unsigned(__builtin_ctz(mask));
            if (matchesAt(at)) {
                nonAscii_ = nonAscii_ || _mm_movemask_epi8(high) != 0;
                return at;
            }
        }
    }
    nonAscii_ = nonAscii_ || _mm_movemask_epi8(high) != 0;
#endif
    // The positions left, and the bytes after them that the loop above did not read.
    nonAscii_ = nonAscii_ || anyHigh(data + i, size - i);
    for (; i < positions; ++i) {
        ++visited_;
        const auto a = static_cast<unsigned char>(data[i]);
        const auto b = static_cast<unsigned char>(data[i + n - 1]);
        if ((a | firstFold) == first && (b | lastFold) == last && matchesAt(data + i))
            return data + i;
    }
    return nullptr;
}

bool CaselessScan::feed(const char* data, size_t size)
{
    if (found_)
        return true;
    const size_t keep = needle_.size() - 1;
    if (!carry_.empty()) {
        // A match that begins in the earlier text ends within the first n - 1 bytes of this piece.
        std::string joint = carry_;
        joint.append(data, std::min(size, keep));
        if (find(joint.data(), joint.size())) {
            found_ = true;
            return true;
        }
    }
    if (find(data, size)) {
        found_ = true;
        return true;
    }
    if (size >= keep) {
        carry_.assign(data + (size - keep), keep);
    } else {
        carry_.append(data, size);
        carry_.erase(0, carry_.size() - std::min(carry_.size(), keep));
    }
    return false;
}
