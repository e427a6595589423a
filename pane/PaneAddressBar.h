#pragma once

#include <QStringList>
#include <QWidget>
#include <string>

class QComboBox;
class QLineEdit;
class QToolButton;

// The bar above a pane's list: the back, forward and up buttons, the address
// box with the address history, and below them the filter field (hidden until
// asked for). It shows what it is told and reports what the user does; the
// pane decides where to go.
class PaneAddressBar : public QWidget {
    Q_OBJECT
public:
    explicit PaneAddressBar(QWidget* parent = nullptr);

    // The address box shows `path`, decoded for the eye with its controls made
    // visible; while the user edits it, decoded as it is.
    void showPath(const std::string& path);
    // The address box shows a name that is no path (the home screen's).
    void showName(const QString& name);
    // The address history's entries (stored texts, most recent first); the
    // box's own text is left alone.
    void setAddresses(const QStringList& stored);
    // The address box takes the keyboard with its text selected, ready to be typed over.
    void focusAddress();

    // The filter field's text.
    QString filterText() const;
    // The filter field shows and takes the keyboard.
    void showFilter();
    // Empties and hides the filter field, without a filterChanged.
    void clearFilter();

    QComboBox* addressBox() const { return address_; }
    QLineEdit* filterField() const { return filter_; }

signals:
    void backClicked();
    void forwardClicked();
    void upClicked();
    // Return in the address box, with the path meant: the shown path's exact
    // bytes while its text is untouched, else the typed text's bytes.
    void addressEntered(const std::string& typed);
    // An entry of the address history was picked.
    void addressChosen(const std::string& path);
    void filterChanged(const QString& text);
    // Escape in the filter field emptied and hid it.
    void filterClosed();
    // Return or Tab in the filter field: the list should take the keyboard.
    void filterLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* symbolButton(const QString& icon, int fallback, const QString& tip);
    void chosen(int index);
    bool editing() const;
    // True when `text` is the shown path, in either of its forms.
    bool showsPath(const QString& text) const;

    QComboBox* address_ = nullptr;
    QLineEdit* filter_ = nullptr;
    std::string shown_; // the exact bytes of the path the box shows
};
