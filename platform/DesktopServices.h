#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// "file://" and the path's bytes, percent-encoded byte for byte ("/" kept).
QString fileUri(const std::string& path);

// Beeps, launches and desktop calls go through this one service so that tests
// can install a recording stand-in instead of making noise or starting programs.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual void beep();
    // Starts a terminal program with the folder as its working directory.
    virtual void openTerminal(const std::string& folder);
    // Asks the desktop's file manager to show the items selected, without waiting
    // for its answer; when none takes the call, opens the first item's folder.
    virtual void reveal(const std::vector<std::string>& paths);
    // Opens a file or URL with its default application.
    virtual bool openUrl(const QUrl& url);
    // Starts a program detached, with arguments passed as they are (no shell).
    virtual bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory);

    static DesktopServices& instance();
    // Replaces the service (tests); returns the previous one.
    static std::unique_ptr<DesktopServices> install(std::unique_ptr<DesktopServices> service);
};

// A stand-in that records every call and starts nothing.
class RecordingDesktopServices : public DesktopServices {
public:
    int beeps = 0;
    std::vector<std::string> terminalFolders;
    std::vector<std::vector<std::string>> revealed;
    std::vector<QUrl> opened;
    std::vector<QStringList> started;

    void beep() override { ++beeps; }
    void openTerminal(const std::string& folder) override { terminalFolders.push_back(folder); }
    void reveal(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool startDetached(const QString& program, const QStringList& arguments, const QString&) override
    {
        started.push_back(QStringList{program} + arguments);
        return true;
    }
};

} // namespace Platform
