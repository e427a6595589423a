#include "tools/NetworkTool.h"

#include "core/Settings.h"
#include "platform/DesktopServices.h"

namespace NetworkTool {

std::vector<Place> parse(const QStringList& stored)
{
    std::vector<Place> out;
    for (const QString& entry : stored) {
        const QStringList parts = entry.split(QLatin1Char('\t'));
        if (parts.size() == 2)
            out.push_back({parts[0], parts[1]});
    }
    return out;
}

std::vector<Place> places()
{
    return parse(Settings::stringList(QStringLiteral("NetPlaces")).value_or(QStringList()));
}

void connect(const QString&, const Status&, const Navigate&)
{
    // Mounting comes with the network tool; until then the request is refused audibly.
    Platform::DesktopServices::instance().beep();
}

void show(const Navigate&)
{
    Platform::DesktopServices::instance().beep();
}

} // namespace NetworkTool
