#include "tools/ChecksumTool.h"

#include "platform/DesktopServices.h"

namespace ChecksumTool {

// The window comes with the tool-window kit; until then the request is refused.
void show(const std::vector<std::string>&)
{
    Platform::DesktopServices::instance().beep();
}

} // namespace ChecksumTool
