#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <system_error>

// A QTemporaryDir that also removes what it holds under names that are not
// UTF-8: Qt's own removal decodes each name and leaves those behind.
class ScratchDir : public QTemporaryDir {
public:
    ScratchDir() { setAutoRemove(false); }
    explicit ScratchDir(const QString& templatePath) : QTemporaryDir(templatePath) { setAutoRemove(false); }
    ~ScratchDir()
    {
        if (!isValid())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path()).toStdString()), ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// A scratch folder for one test, as a byte path.
class TempDir {
public:
    TempDir() : dir_(QDir::tempPath() + QStringLiteral("/tarvelo-test-XXXXXX")) {}
    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string& relative) const { return path() + "/" + relative; }

private:
    ScratchDir dir_;
};
