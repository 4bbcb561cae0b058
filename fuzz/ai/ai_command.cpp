// Any command text under any separators: the first nine bytes are the parser's settings (the
// argument, parameter, opener, closer, quote, value and extra-information characters, the
// terminator and the flags), the rest is the text. Everything the parse gives is read back, and
// its arguments go through a packed list and its save and load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"

#include "../EngineGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    using namespace Vesk::kavrel::ai::utility;
    vfuzz::StartEngineGlobals();

    constexpr size_t kHead = 9;
    if (size < kHead || size > 4096)
        return 0;
    CommandParser parser(64, MEMORY_ENGINE, true);
    parser.m_ArgSeparator = char(data[0]);
    parser.m_ParamSeparator = char(data[1]);
    parser.m_ParamsOpener = char(data[2]);
    parser.m_ParamsCloser = char(data[3]);
    parser.m_Quote = char(data[4]);
    parser.m_ValueSeparator = char(data[5]);
    parser.m_ExInfoSeparator = char(data[6]);
    parser.m_Terminator = char(data[7]);
    parser.m_Flags = uint8_t(parser.m_Flags | (data[8] & CommandParser::F_VALUE_MODE));
    const std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);
    if (!parser.Parse(text.c_str()))
    {
        if (parser.GetErrorText() == nullptr || parser.GetErrorPosition() < 0 ||
            size_t(parser.GetErrorPosition()) > text.size())
            __builtin_trap();
        return 0;
    }
    size_t total = std::strlen(parser.GetValue());
    std::vector<const char*> args;
    for (uint32_t a = 0; a < parser.GetNumArgs(); ++a)
    {
        args.push_back(parser.GetArg(a));
        total += std::strlen(parser.GetArg(a)) + parser.IsArgQuoted(a);
        for (uint32_t p = 0; p < parser.GetNumParams(a); ++p)
            total += std::strlen(parser.GetParam(a, p)) + std::strlen(parser.GetParamEx(a, p));
        (void)parser.FindArgParam(parser.GetArg(a));
        (void)parser.FindArgParamNoCase(parser.GetArg(a));
    }
    (void)total;

    // The arguments packed, saved and loaded come back as they were.
    if (args.empty() || args.size() > 0xFFFF)
        return 0;
    CommandArgs packed(args.data(), uint32_t(args.size()));
    if (packed.GetNumArgs() == 0)
        return 0; // more than a packed list holds
    test::MemorySave save;
    if (!packed.Save(&save))
        __builtin_trap();
    test::MemoryLoad load(save.bytes);
    CommandArgs back;
    if (!back.Load(&load) || back.GetNumArgs() != packed.GetNumArgs())
        __builtin_trap();
    for (uint32_t i = 0; i < back.GetNumArgs(); ++i)
        if (std::strcmp(back[i], args[i]) != 0)
            __builtin_trap();
    return 0;
}
