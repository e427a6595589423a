// The network address parser over any typed text. Every text, parsed or not,
// loses its password when stored: whatever reads the stored text back (the
// parser, a URL with or without the smb scheme put in front) finds none, and
// a second pass finds nothing more to strip. An accepted address keeps its
// password out of the text that is shown and the address that is mounted, and
// never gives a session program a host or user it would read as an option.
#include "FuzzSupport.h"
#include "tools/NetworkTool.h"

namespace {

bool noPassword(const QUrl& url) { return !url.isValid() || url.password().isEmpty(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString saved = NetworkTool::withoutPassword(typed);
    FUZZ_CHECK(NetworkTool::withoutPassword(saved) == saved);
    FUZZ_CHECK(noPassword(QUrl(saved, QUrl::StrictMode)));
    FUZZ_CHECK(noPassword(QUrl(QStringLiteral("smb://") + saved, QUrl::StrictMode)));
    if (const std::optional<NetworkTool::Target> again = NetworkTool::parse(saved))
        FUZZ_CHECK(again->url.password().isEmpty());

    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    if (!target)
        return 0;
    // What is shown parses to the same place without any password, and mounts
    // the very address the typed text does.
    const std::optional<NetworkTool::Target> shown = NetworkTool::parse(target->text);
    FUZZ_CHECK(shown.has_value() && shown->url.password().isEmpty());
    FUZZ_CHECK(shown->url.host() == target->url.host());
    const QString mounted = NetworkTool::mountUri(*target);
    FUZZ_CHECK(mounted == NetworkTool::mountUri(*shown));
    FUZZ_CHECK(noPassword(QUrl(mounted, QUrl::StrictMode)));
    if (const auto argv = NetworkTool::sessionArguments(*target)) {
        FUZZ_CHECK(argv->size() >= 3);
        FUZZ_CHECK((*argv)[argv->size() - 2] == "--");
        FUZZ_CHECK(!argv->back().empty() && argv->back()[0] != '-');
    }
    return 0;
}
