// The application tests build real main controllers, whose start-up asks the
// update server for the latest version. Every test process points that request
// at a closed loopback port, so no test talks to the network; the update
// check's own tests set their loopback server case by case.
#include "NoUpdateServer.h"
#include "app/extras/UpdateCheck.h"

#include <QUrl>
#include <gtest/gtest.h>

QUrl closedUpdateServer() { return QUrl(QStringLiteral("http://127.0.0.1:9")); }

namespace {

class NoUpdateServer : public ::testing::Environment {
public:
    void SetUp() override { UpdateCheck::setServerForTesting(closedUpdateServer()); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NoUpdateServer);

} // namespace
