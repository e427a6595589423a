#pragma once

#include <QString>
#include <QStyledItemDelegate>

// A one-line text cell for a table column: the label sits 2 pixels in from both
// edges, centred vertically, truncated at its end. Knows nothing of panes; the
// transfer-queue panel uses it for its text columns too.
class TextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    TextCell(const QString& id, Qt::Alignment align, QObject* parent = nullptr);

    const QString& id() const { return id_; }
    Qt::Alignment alignment() const { return align_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // The state every cell draws with: selection and hover, never Qt's focus frame
    // (the pane draws its own cursor outline).
    static void prepare(QStyleOptionViewItem& option);
    // Draws the row's background and selection without text or icon; the
    // subclasses draw their own content over it.
    static void drawBackground(QPainter* painter, QStyleOptionViewItem option);

private:
    QString id_;
    Qt::Alignment align_;
};
