#pragma once

#include "pane/Places.h"

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;

// The sidebar at the left of the main window: a first row that leads to the
// home screen, then the sections Favorites, Places, Disks and Network. A click
// on a row reports its path through `onNavigate`; network rows connect through
// the network tool. Only a click acts: moving with the arrow keys reports
// nothing, and no row stays selected.
//
// refresh() shows the favourites and network places at once and the places and
// disks (which test the file system) when a worker has read them; the pane
// refreshes itself when a volume is mounted or unmounted.
class NavPane : public QWidget {
    Q_OBJECT
public:
    explicit NavPane(QWidget* parent = nullptr);

    std::function<void(const std::string&)> onNavigate;

    struct Row {
        QString title;
        std::optional<std::string> path; // a folder, "::home", "net:" + address, or "net:"
        QIcon image;
        bool header = false;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QListWidget* table() const { return table_; }

    void refresh();

signals:
    // The rows have been rebuilt.
    void refreshed();

private:
    void rebuild(const std::vector<Places::Standard>& standard, const std::vector<Places::Volume>& volumes);
    void clicked(QListWidgetItem* item);

    QListWidget* table_ = nullptr;
    std::vector<Row> rows_;
    uint64_t generation_ = 0;
};
