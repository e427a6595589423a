// The update check's reply: any head of any length, cut or whole, gives a
// version of three integers or nothing.
#include "FuzzSupport.h"
#include "app/extras/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply = bytes(data, size);
    const bool cut = reply.size() > UpdateCheck::replyLimit;
    const std::optional<QString> text = UpdateCheck::decodeHead(reply.left(UpdateCheck::replyLimit), cut);
    if (!text)
        return 0;
    const std::optional<QString> version = UpdateCheck::parse(*text, QString::fromLatin1(UpdateCheck::platformKey));
    if (!version)
        return 0;
    FUZZ_CHECK(UpdateCheck::components(*version).has_value());
    (void)UpdateCheck::newer(*version, QString::fromLatin1(UpdateCheck::builtInVersion));
    return 0;
}
