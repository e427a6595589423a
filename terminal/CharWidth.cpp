#include "terminal/CharWidth.h"

#include <atomic>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <mutex>

namespace {

constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr int pageBits = 8;
constexpr int pageCount = int((lastCodePoint >> pageBits) + 1);

// The width of each character of one 256-character page; pages are read from
// the C library the first time a character of theirs is shown.
struct Page {
    unsigned char width[1 << pageBits];
};

std::atomic<const Page*> pages[pageCount];
std::mutex filling;

// East Asian wide ranges for a system without any UTF-8 locale, where wcwidth
// cannot answer: the programs in the terminal then know no wide characters
// either, but what they print should still not overlap.
bool fallbackWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
           || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

locale_t utf8Locale()
{
    static const locale_t made = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return l;
        return locale_t(nullptr);
    }();
    return made;
}

const Page* fill(int index)
{
    std::lock_guard lock(filling);
    if (const Page* done = pages[index].load(std::memory_order_acquire))
        return done;
    auto page = std::make_unique<Page>();
    const char32_t first = char32_t(index) << pageBits;
    const locale_t utf8 = utf8Locale();
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    for (int i = 0; i < (1 << pageBits); ++i) {
        const char32_t c = first + char32_t(i);
        int w;
        if (c >= 0xD800 && c <= 0xDFFF)
            w = 1;
        else if (utf8)
            w = wcwidth(wchar_t(c));
        else
            w = fallbackWide(c) ? 2 : 1;
        page->width[i] = static_cast<unsigned char>(w < 0 ? 1 : w > 2 ? 2 : w);
    }
    if (utf8)
        uselocale(previous);
    const Page* made = page.release();  // kept for the life of the process
    pages[index].store(made, std::memory_order_release);
    return made;
}

} // namespace

int CharWidth::of(char32_t ch)
{
    if (ch < 0x300)
        return 1;  // ASCII, Latin-1 and the extended Latin letters: never joined, never wide
    if (ch > lastCodePoint)
        return 1;
    const int index = int(ch >> pageBits);
    const Page* page = pages[index].load(std::memory_order_acquire);
    if (!page)
        page = fill(index);
    return page->width[ch & ((1 << pageBits) - 1)];
}
