// The network address parser over any typed text: an accepted address never
// keeps its password in the text that is shown or saved, and never gives a
// session program a host or user it would read as an option.
#include "FuzzSupport.h"
#include "tools/NetworkTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString saved = NetworkTool::withoutPassword(typed);
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    if (!target)
        return 0;
    // What is saved or shown parses to the same place without any password.
    const std::optional<NetworkTool::Target> again = NetworkTool::parse(saved);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->url.password().isEmpty());
    FUZZ_CHECK(again->url.host() == target->url.host());
    const std::optional<NetworkTool::Target> shown = NetworkTool::parse(target->text);
    FUZZ_CHECK(shown.has_value() && shown->url.password().isEmpty());
    if (const auto argv = NetworkTool::sessionArguments(*target)) {
        FUZZ_CHECK(argv->size() >= 3);
        FUZZ_CHECK((*argv)[argv->size() - 2] == "--");
        FUZZ_CHECK(!argv->back().empty() && argv->back()[0] != '-');
    }
    (void)NetworkTool::mountUri(*target);
    return 0;
}
