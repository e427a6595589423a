#pragma once

#include <QObject>

class QHeaderView;

// Each column of a pane has its own narrowest width (the name needs more room
// than the size). The header only knows one minimum for all sections, so this
// watches it and widens a shown column that a drag, a restored layout or code
// made narrower than its own minimum.
class ColumnMinimums : public QObject {
    Q_OBJECT
public:
    explicit ColumnMinimums(QHeaderView* header);

    // The narrowest width of a pane column (PaneModel's column numbers).
    static int minimum(int column);
    // Widens every shown column that is below its minimum (after a restore that
    // ran with the header's signals blocked).
    void enforce();

private:
    void sectionResized(int logical, int oldSize, int newSize);

    QHeaderView* header_;
};
