#pragma once

#include <QObject>
#include <QString>

class QSplitter;
class QTimer;
class QWidget;

// Keeps the main window's frame and the sides' divider positions in the
// settings as they change (a crash or a kill must not lose them): a move or
// resize of the window, or a drag of a divider, is stored a moment after it
// stops. The settings store writes its file on a thread of its own.
class FrameAutosave : public QObject {
    Q_OBJECT
public:
    FrameAutosave(QWidget* window, QString frameName, QSplitter* split, QString splitName, QObject* parent = nullptr);

    // Stores both now, when they differ from what was stored last.
    void store();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QSplitter* split_;
    QString frameName_;
    QString splitName_;
    QTimer* soon_;
};
