#pragma once

#include <string>

// Whether a path lies on a network file system, judged from the mount table
// alone: asking such a path for its status can hang the caller for as long as
// the server does not answer, so the pane never does that on the main thread.
namespace NetworkMounts {

bool isRemote(const std::string& path);
// The same rule over a given mountinfo text (tests).
bool isRemote(const std::string& path, const std::string& mountinfo);
bool isRemoteType(const std::string& fsType);
// Replaces the system's mount table for isRemote(path) (tests) until
// useSystemMountInfo().
void useMountInfoForTesting(const std::string& mountinfo);
void useSystemMountInfo();

} // namespace NetworkMounts
