#pragma once

#include <QObject>
#include <QPointer>

class QMenuBar;
class QWidget;

// Keeps every menu of a menu bar whole beside a widget at the bar's right end:
// the widget narrows down to its minimum width as the window narrows, and is
// hidden below it, so the menus never fold into the bar's overflow button.
class CornerFit : public QObject {
    Q_OBJECT
public:
    CornerFit(QMenuBar* bar, QWidget* corner);

    // Whether the widget is to be shown at all (a switch of the user's).
    void setWanted(bool wanted);
    // Places the widget for the bar's width now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width the bar's menus take.
    int menusWidth() const;

    QMenuBar* bar_;
    QPointer<QWidget> corner_;
    bool wanted_ = true;
};
