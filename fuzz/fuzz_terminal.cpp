// The terminal interpreter over any output: the screen never depends on where
// the output is split into chunks, and no byte sequence breaks the model.
#include "FuzzSupport.h"
#include "terminal/TermScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses where the rest is cut in two.
    const size_t cut = size > 1 ? size_t(data[0]) % size : 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    TermScreen whole(24, 80);
    whole.feed(text);
    TermScreen split(24, 80);
    split.feed(text.substr(0, std::min(cut, text.size())));
    split.feed(text.substr(std::min(cut, text.size())));
    FUZZ_CHECK(whole.text() == split.text());
    whole.resize(5, 7);
    whole.feed(text);
    (void)whole.text();
    return 0;
}
