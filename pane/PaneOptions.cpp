#include "pane/PaneOptions.h"

void PaneOptions::setShowHidden(bool show)
{
    if (show == showHidden_)
        return;
    showHidden_ = show;
    emit showHiddenChanged(show);
}
