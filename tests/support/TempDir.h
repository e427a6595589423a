#pragma once

#include <QTemporaryDir>
#include <string>

// A scratch folder for one test, as a byte path.
class TempDir {
public:
    TempDir() : dir_(QDir::tempPath() + QStringLiteral("/tarvelo-test-XXXXXX")) {}
    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string& relative) const { return path() + "/" + relative; }

private:
    QTemporaryDir dir_;
};
