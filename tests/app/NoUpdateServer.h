#pragma once

#include <QUrl>

// Where every application test process sends the update check: a closed
// loopback port, so no test talks to the network.
QUrl closedUpdateServer();
