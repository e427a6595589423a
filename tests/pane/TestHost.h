/*
 * Plays the window's part for panes under test, recording their requests instead of carrying them
 * out. The test fills the list of current panes, which both activation and the search for the
 * other pane read; the pointers are not owned.
 */
#pragma once

#include "pane/FilePane.h"
#include "pane/PaneHost.h"
#include "transfer/TransferJob.h"

#include <QObject>
#include <vector>

// A host of its own for pane tests: one current pane per side, records what
// the panes ask of it.
class TestHost : public QObject, public PaneHost {
public:
    std::vector<FilePane*> current; // one per side
    FilePane* active = nullptr;
    int setActiveCalls = 0;
    std::vector<std::pair<JobKind, FilePane*>> transfers;
    std::vector<int> cycles;

    QObject* hostObject() override { return this; }
    void setActive(FilePane* pane) override
    {
        ++setActiveCalls;
        active = pane;
        for (FilePane* p : current)
            if (p)
                p->setActive(p == pane);
    }
    std::vector<FilePane*> currentPanes() const override { return current; }
    // Takes the pane after the active one, wrapping round: of two, index 1 gives (1 + 1) % 2 = 0.
    // A lone active pane gets itself.
    FilePane* otherPane() override
    {
        if (current.empty())
            return nullptr;
        for (size_t i = 0; i < current.size(); ++i)
            if (current[i] == active)
                return current[(i + 1) % current.size()];
        return current.size() > 1 ? current[1] : current[0];
    }
    void transfer(JobKind kind, FilePane* from) override { transfers.emplace_back(kind, from); }
    TransferQueue* transferQueue() override { return nullptr; }
    void cycleTab(FilePane*, int step) override { cycles.push_back(step); }
};
