#pragma once

#include <QLabel>

// A tool's one-line secondary text (status and help lines): a smaller font in
// the secondary text colour, cut at the tail so a long text never widens the
// window. fullText() gives the whole text.
class ToolLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToolLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The text colour; an invalid colour goes back to the secondary text colour.
    void setColor(const QColor& color);
    QColor color() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QString full_;
};
