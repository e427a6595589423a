/*
 * Watches a window and a splitter and stores their states once they have been still for a moment.
 * Window events and divider moves start one shared timer, whose timeout calls the same store that
 * other code may call directly.
 */
#include "app/FrameAutosave.h"

#include "app/ShellSettings.h"

#include <QEvent>
#include <QSplitter>
#include <QTimer>
#include <QWidget>

FrameAutosave::FrameAutosave(QWidget* window, QString frameName, QSplitter* split, QString splitName, QObject* parent)
    : QObject(parent), window_(window), split_(split), frameName_(std::move(frameName)), splitName_(std::move(splitName))
{
    soon_ = new QTimer(this);
    soon_->setSingleShot(true);
    soon_->setInterval(300);
    connect(soon_, &QTimer::timeout, this, &FrameAutosave::store);
    window_->installEventFilter(this);
    // Starting a running timer restarts its 300 ms, so a whole drag ends in one store.
    connect(split_, &QSplitter::splitterMoved, soon_, qOverload<>(&QTimer::start));
}

bool FrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && window_->isVisible()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
        soon_->start();
    return QObject::eventFilter(watched, event);
}

void FrameAutosave::store()
{
    // A direct call also covers a pending one, which would otherwise run again.
    soon_->stop();
    const QByteArray frame = window_->saveGeometry();
    if (frame != ShellSettings::restoreState(frameName_))
        ShellSettings::saveState(frameName_, frame);
    const QByteArray dividers = split_->saveState();
    if (dividers != ShellSettings::restoreState(splitName_))
        ShellSettings::saveState(splitName_, dividers);
}
