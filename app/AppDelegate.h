#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class MainController;
class SingleInstance;

// Turns the application's launch, reopen and termination into calls on the one
// main controller, which it creates and owns.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `folders`: the checked folder arguments of this start; `instance` (optional)
    // brings the folders of later starts.
    AppDelegate(std::vector<std::string> folders, SingleInstance* instance, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Builds and shows the main window.
    void applicationDidFinishLaunching();
    // Another start handed folders over: show the window with them.
    void reopen(const std::vector<std::string>& folders);
    // The Quit command: asks about unfinished transfers; true when quitting.
    bool requestQuit();
    // Quits without asking, as if "Quit" were answered to a question still
    // open (a second signal while the first one's question waits).
    void quitNow();

    // True when the user agrees to quit (or nothing is unfinished).
    bool applicationShouldTerminate();
    // Saves once and tells the transfer worker, the deletions and the other
    // background work to stop, waiting for none of them; from then on no alert
    // opens (they are held for the next start). What the teardown
    // waits for is bounded by the quit's deadline. Later calls do nothing.
    void applicationWillTerminate();
    // The event loop has ended: the windows leave the screen and a later start
    // no longer hands its folders over to this instance. The deletions the
    // quit stopped get a bounded time to say how they ended, and whatever was
    // held since the quit began is stored for the next start. The teardown that
    // follows may be held by a thread the kernel holds (a write on a mount that
    // stopped answering) until the quit's deadline ends the process; a thread
    // held that way can even outlive it, keeping its descriptors open.
    void applicationWillExit();
    // Closing the main window quits unless the desktop double-click launch keeps us running.
    bool applicationShouldTerminateAfterLastWindowClosed() const;

    MainController* controller() const { return controller_.get(); }
    bool terminated() const { return terminated_; }

private:
    bool windowCloseRequested();

    std::vector<std::string> folders_;
    SingleInstance* instance_ = nullptr;
    std::unique_ptr<MainController> controller_;
    bool terminated_ = false;
};
