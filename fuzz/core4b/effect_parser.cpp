// Any bytes as an effect-definition file. Every include resolves to the input itself, so include
// cycles are exercised; errors and warnings are recorded instead of reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/FXParser.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

namespace
{

// Registers the input as an in-memory file and parses it with one macro predefined, while the
// Reader answers the parser's callbacks from fixed rules. Values, formulas and names therefore get
// answers that depend only on the input, and both accepting and refusing answers occur. The file
// must be registered before the parse and is removed after it, so the next input can take the same
// name.
struct Reader : Vesk::IFXParserReader
{
    int32_t OnValue(const char*, const char* name, const int32_t*, const Vesk::FXParser::Param* params,
                    int32_t count) override
    {
        // Taking the lengths reads each string up to its terminator, so an unterminated or
        // dangling one shows up here.
        size_t n = std::strlen(name);
        for (int32_t i = 0; i < count; ++i)
        {
            // ValueS is read only for the two text types; other types are left alone.
            if (params[i].Type == Vesk::FXParser::VP_STRING || params[i].Type == Vesk::FXParser::VP_NAME)
                n += std::strlen(params[i].ValueS);
        }
        // The parity of the summed lengths is the answer: a name of 3 with a string of 4 gives 7,
        // so 1.
        return int32_t(n & 1);
    }
    // An odd count is returned as it is, an even one gives -1: 3 gives 3, 2 gives -1.
    int32_t ResolveFormula(const char* const*, int32_t count) override { return count & 1 ? count : -1; }
    void OnError(const char*) override {}
    void OnWarning(const char*) override {}
    int32_t ResolveName(const char*, const char* name, float* f, int32_t* i) override
    {
        // The first letter picks the type, and only the matching output is written; any other name
        // gets -1 with both outputs untouched.
        if (name[0] == 'F')
        {
            *f = 0.5f;
            return Vesk::FXParser::VP_FLOAT;
        }
        if (name[0] == 'I')
        {
            *i = 3;
            return Vesk::FXParser::VP_INT;
        }
        return -1;
    }
    bool WantsNameResolution() override { return true; }
    const char* ResolveIncludePath(const char*) override { return "fuzz.fx"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        return VFS_Init() != 0;
    }();
    (void)started;
    if (size == 0 || size > (1u << 16))
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile("fuzz.fx", block, int(size)) != 1)
    {
        // Only a failed registration frees the block here; after a successful one it is left to
        // the file system.
        std::free(block);
        return 0;
    }
    Vesk::IFXParserMacros macros;
    macros.Define("SHADER_MODEL", "2", true);
    Reader reader;
    Vesk::FXParser parser;
    (void)parser.Parse("fuzz.fx", &reader, &macros);
    VFS_RemoveMemoryFile("fuzz.fx", 1);
    return 0;
}
