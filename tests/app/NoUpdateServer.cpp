// The application tests build real main controllers, whose start-up asks the
// update server for the latest version. Every test process points that request
// at a closed loopback port, so no test talks to the network; the update
// check's own tests set their loopback server case by case.
#include "app/extras/UpdateCheck.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

class NoUpdateServer : public ::testing::Environment {
public:
    void SetUp() override { UpdateCheck::setServerForTesting(QUrl(QStringLiteral("http://127.0.0.1:9"))); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoUpdateServer);

} // namespace
