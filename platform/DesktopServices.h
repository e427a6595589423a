#pragma once

#include "platform/FileUrls.h"
#include "platform/OpenWith.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <utility>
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
    // Asks the desktop's file manager for an information window of each item;
    // `fallback` runs for an item when no file manager answers.
    virtual void showProperties(const std::vector<std::string>& paths,
                                const std::function<void(const std::string&)>& fallback);
    // Opens a file or URL with its default application.
    virtual bool openUrl(const QUrl& url);
    // What came of an open, on the main thread: the caller says where the user
    // looks when no application took the file or the one that did failed to start.
    using OpenDone = std::function<void(const OpenWith::Outcome&)>;
    // Opens a local file with its default application, through GIO. Which
    // application that is depends on the file's content, so it is found and
    // started off the main thread.
    virtual void openFile(const std::string& path, OpenDone done);
    // Hands the URI to the application registered for its scheme, through GIO,
    // off the main thread (finding and starting it may wait for D-Bus).
    virtual void openUri(const QString& uri, OpenDone done);
    // Opens the files with the application of that desktop id (GIO; no shell),
    // off the main thread.
    virtual void openWith(const QString& appId, const std::vector<std::string>& paths, OpenDone done = {});
    // Starts a program detached, with arguments passed as they are (no shell).
    virtual bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory);
    // Moves the item to the trash of its volume by its bytes (Trash::move). Any
    // thread; false when it could not be moved, the item then stays where it was.
    virtual bool moveToTrash(const std::string& path);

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
    std::vector<std::vector<std::string>> properties;
    std::vector<std::pair<QString, std::vector<std::string>>> openedWith;
    std::vector<QUrl> opened;
    std::vector<QString> openedUris; // every URI handed over by openUri, taken or not
    bool noApplication = false; // openFile finds no application and says so at once
    QString openFails;          // when set, the application fails to start with these words
    std::vector<QStringList> started;
    std::vector<std::string> trashed;
    bool trashFails = false; // moveToTrash records the path and reports failure

    void beep() override { ++beeps; }
    void openTerminal(const std::string& folder) override { terminalFolders.push_back(folder); }
    void reveal(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
    void showProperties(const std::vector<std::string>& paths, const std::function<void(const std::string&)>&) override
    {
        properties.push_back(paths);
    }
    void openWith(const QString& appId, const std::vector<std::string>& paths, OpenDone done) override
    {
        openedWith.emplace_back(appId, paths);
        if (done)
            done(outcome());
    }
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    void openFile(const std::string& path, OpenDone done) override
    {
        const OpenWith::Outcome result = outcome();
        if (result.kind == OpenWith::Outcome::Kind::opened)
            opened.push_back(FileUrls::url(path));
        if (done)
            done(result);
    }
    void openUri(const QString& uri, OpenDone done) override
    {
        openedUris.push_back(uri);
        if (done)
            done(outcome());
    }
    OpenWith::Outcome outcome() const
    {
        if (noApplication)
            return {OpenWith::Outcome::Kind::noApplication, {}};
        if (!openFails.isEmpty())
            return {OpenWith::Outcome::Kind::failed, openFails};
        return {};
    }
    bool startDetached(const QString& program, const QStringList& arguments, const QString&) override
    {
        started.push_back(QStringList{program} + arguments);
        return true;
    }
    bool moveToTrash(const std::string& path) override
    {
        trashed.push_back(path);
        return !trashFails;
    }
};

} // namespace Platform
