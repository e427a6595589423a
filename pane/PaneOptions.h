#pragma once

#include <QObject>
#include <QtGlobal>
#include <optional>

// The switches every pane of a window follows: the controller owns one and
// hands it to each pane it makes. Every change of a switch is announced, so
// each pane, shown or not, updates what it already holds ("show hidden"
// re-filters the loaded items; nothing is read from the disk again).
class PaneOptions : public QObject {
    Q_OBJECT
public:
    explicit PaneOptions(QObject* parent = nullptr) : QObject(parent) {}

    // Hidden items are listed.
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool show);
    // Folder sizes are measured after each listing.
    bool autoSizes() const { return autoSizes_; }
    void setAutoSizes(bool on);
    // A click anywhere on a row selects it (else only on the name's text).
    bool rowSelect() const { return rowSelect_; }
    void setRowSelect(bool on);
    // Pictures and media open in the viewer rather than in the desktop's application.
    bool useViewer() const { return useViewer_; }
    void setUseViewer(bool on);
    // Folder visits are counted (once the saved tabs are in, so a restart does not count them).
    bool tracking() const { return tracking_; }
    void setTracking(bool on);
    // The token of the last cut made in any pane: it pastes as a move while the
    // clipboard still carries it.
    const std::optional<qint64>& cutToken() const { return cutToken_; }
    void setCutToken(std::optional<qint64> token) { cutToken_ = token; }

signals:
    void showHiddenChanged(bool show);
    void autoSizesChanged(bool on);
    void rowSelectChanged(bool on);
    void useViewerChanged(bool on);
    void trackingChanged(bool on);

private:
    bool showHidden_ = true;
    bool autoSizes_ = true;
    bool rowSelect_ = true;
    bool useViewer_ = true;
    bool tracking_ = false;
    std::optional<qint64> cutToken_;
};
