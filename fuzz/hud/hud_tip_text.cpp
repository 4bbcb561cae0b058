// Any text as a tip from a script: split at '@' with every "#XXXX" replaced by a key name (some
// names long, some missing) into buffers of several sizes, each written only inside its size and
// always terminated; and the tip buffer grown or reused for it.
#include "Client/hud/Hud.h"
#include "Client/hud/HudKeyHints.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// A name of 0 to 40 characters by the code's low byte, none for a few codes.
const char* KeyName(uint32_t control)
{
    static char name[48];
    const uint32_t n = (control & 0xFFu) % 48;
    if (n > 40)
        return nullptr;
    std::memset(name, 'K', n);
    name[n] = '\0';
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const int32_t room : {1, 5, 64, 300})
    {
        std::string title(size_t(room) + 8, '\x7f'), body(size_t(room) + 8, '\x7f');
        const bool ok = hud::ExpandTipText(text.c_str(), title.data(), room, body.data(), room, KeyName);
        for (size_t i = size_t(room); i < title.size(); ++i)
            if (title[i] != '\x7f' || body[i] != '\x7f')
                __builtin_trap();
        if (std::memchr(title.data(), 0, size_t(room)) == nullptr || std::memchr(body.data(), 0, size_t(room)) == nullptr)
            __builtin_trap();
        if (!ok && (title[0] != '\0' || body[0] != '\0'))
            __builtin_trap();
    }
    hud::SetTipMessage(text.c_str(), false, 1.0f);
    if (!text.empty() && text.find('\0') != 0)
    {
        const size_t len = std::strlen(text.c_str());
        if (hud::game::TipMessage == nullptr || hud::game::TipMessageCapacity < 2 * len + 256 ||
            std::strcmp(hud::game::TipMessage, text.c_str()) != 0)
            __builtin_trap();
    }
    return 0;
}
