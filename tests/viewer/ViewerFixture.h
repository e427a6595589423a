#pragma once

#include <QImage>
#include <QTemporaryDir>
#include <QByteArray>
#include <gtest/gtest.h>
#include <string>

// A scratch folder for the viewer's tests, and the small pictures they need.
class ViewerFixture : public ::testing::Test {
protected:
    // How long a test waits for the state it means before giving up: a guard
    // against a hang, long enough for a heavily loaded machine, never a measure.
    static constexpr int patience = 120000;

    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // A picture of `size`, one colour per quarter so orientation shows.
    std::string writeImage(const std::string& name, QSize size, const char* format = nullptr) const;
    std::string writeFile(const std::string& name, const QByteArray& bytes) const;
    // A JPEG whose orientation tag says to turn it a quarter clockwise (EXIF 6).
    std::string writeTurnedJpeg(const std::string& name, QSize stored) const;
    static QImage quarters(QSize size);

private:
    QTemporaryDir dir_;
};
