// The hand-over message decoder over any bytes a local peer may send: it
// accepts only complete, well-formed messages, and what it accepts is exactly
// what the client would have encoded.
#include "FuzzSupport.h"
#include "app/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message = bytes(data, size);
    const std::optional<std::vector<std::string>> folders = SingleInstance::decode(message);
    if (!folders)
        return 0;
    FUZZ_CHECK(folders->size() <= size_t(SingleInstance::maxFolders));
    FUZZ_CHECK(SingleInstance::encode(*folders) == message);
    return 0;
}
