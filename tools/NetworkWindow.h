#pragma once

#include "tools/NetworkTool.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QLineEdit;
class SimpleTable;
class ToolLabel;
class ToolWindow;

// The network window: an address to connect to, a name to save it under, the
// table of saved places and the buttons to remove a place and to show the
// mounted volumes (through NetworkTool::showVolumes, as the Go menu does).
// Every window reads and writes the one stored list.
class NetworkWindow : public QObject {
    Q_OBJECT
public:
    NetworkWindow();

    static NetworkWindow* show(const NetworkTool::Navigate& navigate);

    void connectClicked();
    void save();
    void remove();
    void volumes();
    void refresh();
    // Connects to the place shown in `row`, if it is still stored.
    void openRow(int row);

    QLineEdit* url;
    QLineEdit* name;
    SimpleTable* list;
    ToolLabel* status;
    NetworkTool::Navigate navigate;
    QPointer<ToolWindow> win;

private:
    void connectTo(const QString& address);
    // The place shown in `row`, found again in the stored list by its name and
    // address, never by its position: another window may have changed the list.
    std::optional<NetworkTool::Place> storedPlace(int row, std::vector<NetworkTool::Place>& fresh,
                                                  size_t& at) const;
    std::vector<NetworkTool::Place> shown_;
};
