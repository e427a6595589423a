/*
 * Each setter stores its switch first and then emits the matching signal, so a slot that reads the
 * getter already sees the new value.
 */
#include "pane/PaneOptions.h"

namespace {

// Stores the value; true when it changed (and must be announced).
bool change(bool& field, bool value)
{
    // Setting the same value again stays silent, which also ends a loop between a setter and its
    // own slot.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void PaneOptions::setShowHidden(bool show)
{
    if (change(showHidden_, show))
        emit showHiddenChanged(show);
}

void PaneOptions::setAutoSizes(bool on)
{
    if (change(autoSizes_, on))
        emit autoSizesChanged(on);
}

void PaneOptions::setRowSelect(bool on)
{
    if (change(rowSelect_, on))
        emit rowSelectChanged(on);
}

void PaneOptions::setUseViewer(bool on)
{
    if (change(useViewer_, on))
        emit useViewerChanged(on);
}

void PaneOptions::setTracking(bool on)
{
    if (change(tracking_, on))
        emit trackingChanged(on);
}
