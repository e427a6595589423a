#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

// The saved network places and the way to connect to them. The places are read
// anew at every call from the setting "NetPlaces" (entries "name<TAB>address").
// Mounting and the network window are not part of the program yet: connecting
// and opening the window only beep for now.
namespace NetworkTool {

struct Place {
    QString name;
    QString url;
};

std::vector<Place> places();
// The entries of a "NetPlaces" list (exposed for tests): an entry that does not
// split into exactly two parts at a tab is skipped.
std::vector<Place> parse(const QStringList& stored);

using Navigate = std::function<void(const std::string& folder)>;
using Status = std::function<void(const QString& text)>;

void connect(const QString& address, const Status& status, const Navigate& navigate);
void show(const Navigate& navigate);

} // namespace NetworkTool
