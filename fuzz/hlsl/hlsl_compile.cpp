// Any text through the HLSL compiler. The input's first line names the target (one of the six
// profiles, else vs_2_0) and may carry macros as NAME=VALUE words after it; the rest is the
// program. What compiles must pass the device's checker and run on the shader machine.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Splits the input into profile, macros and program text, compiles the text, and takes the result
// through decoding, the constant table lookup and one run as a pixel or vertex program. Any step
// that fails after a successful compile aborts, as does a refusal without a message. OneInclude
// serves the compiler's include requests from one fixed text, so no real file is read.
class OneInclude : public ID3DXInclude
{
public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        // The text is static, so the pointer handed out stays valid after Open returns and Close
        // has nothing to free.
        static const char kText[] = "#define SCALE(x) ((x) * 2)\nfloat4 Shared;\n";
        if (std::strcmp(name, "common.h") != 0)
            return E_OUTOFMEMORY;
        *data = kText;
        *bytes = uint32_t(sizeof(kText) - 1);
        return D3D_OK;
    }
    HRESULT Close(const void*) override { return D3D_OK; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size > (1u << 14))
        return 0;
    std::string all(reinterpret_cast<const char*>(input), size);
    size_t nl = all.find('\n');
    std::string head = nl == std::string::npos ? all : all.substr(0, nl);
    // For "ps_2_0 A=1", a newline and a program, the head is the first line and the text is what
    // follows the newline. Without a newline everything is head and an empty program is compiled.
    std::string text = nl == std::string::npos ? std::string() : all.substr(nl + 1);
    std::istringstream words(head);
    std::string profile;
    words >> profile;
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_2_a", "ps_3_0"};
    bool known = false;
    for (const char* p : kProfiles)
        known = known || profile == p;
    // The unknown first word is dropped, not kept as a macro: "A=1 B=2" compiles as vs_2_0 with
    // only B defined.
    if (!known)
        profile = "vs_2_0";
    std::vector<std::string> defs;
    // At most 16 macro words are taken; the rest of the line is ignored.
    for (std::string w; words >> w && defs.size() < 16;)
        defs.push_back(w);
    std::vector<std::string> names, values;
    for (const std::string& d : defs)
    {
        // The split is at the first equals sign: "A=1=2" gives A the value "1=2". A word without
        // one becomes a name with an empty value, since substr up to npos takes it whole.
        size_t eq = d.find('=');
        names.push_back(d.substr(0, eq));
        values.push_back(eq == std::string::npos ? std::string() : d.substr(eq + 1));
    }
    std::vector<D3DXMACRO> macros;
    // The entries point into the strings of names and values, so both vectors must be complete
    // before this loop and stay unchanged until the compile is done.
    for (size_t i = 0; i < names.size(); ++i)
        macros.push_back({names[i].c_str(), values[i].c_str()});
    // The null pair ends the list, which is passed without a count.
    macros.push_back({nullptr, nullptr});
    OneInclude include;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    bool pixel = profile[0] == 'p';
    HRESULT hr = D3DXCompileShader(text.data(), uint32_t(text.size()), macros.data(), &include, pixel ? "PS" : "VS",
                                   profile.c_str(), 0, &code, &errors, nullptr);
    if (SUCCEEDED(hr))
    {
        // The decoder is given a count of 32-bit words, so the byte size must divide evenly by 4.
        if (!code || code->GetBufferSize() % 4 != 0)
            std::abort();
        const uint32_t* tokens = static_cast<const uint32_t*>(code->GetBufferPointer());
        auto program = Vesk::Gpu::DecodeShader(tokens, code->GetBufferSize() / 4, nullptr);
        if (!program)
            std::abort();
        ID3DXConstantTable* table = nullptr;
        if (FAILED(D3DXGetShaderConstantTable(tokens, &table)) || !table)
            std::abort();
        table->Release();
        // One run with made-up constants and inputs.
        std::vector<std::array<float, 4>> floats(256);
        // The first component differs per register: -3 at 0, 0 at 12 and 60.75 at 255.
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i] = {float(i) * 0.25f - 3.0f, 0.5f, -1.0f, 2.0f};
        std::array<std::array<int32_t, 4>, 16> ints{};
        std::array<bool, 16> bools{};
        Vesk::Gpu::ShaderEnv env;
        Vesk::Gpu::PrepareEnv(env, *program, floats, ints, bools);
        if (pixel)
        {
            std::vector<float> lane(64, 0.5f);
            std::array<int16_t, 10> slots;
            slots.fill(9);
            Vesk::Gpu::PixelInputs in;
            // All four lanes share one buffer of 0.5 values, so each lane sees the same inputs.
            in.lanes = {lane.data(), lane.data(), lane.data(), lane.data()};
            in.laneCount = 4;
            in.inputSlots = slots.data();
            Vesk::Gpu::PixelOutputs out;
            Vesk::Gpu::RunPixelProgram(env, in, out);
        }
        else
        {
            std::array<std::array<float, 4>, 16> inputs{};
            for (auto& v : inputs)
                v = {0.25f, -0.5f, 1.0f, 1.0f};
            Vesk::Gpu::VertexOutputs out;
            Vesk::Gpu::RunVertexProgram(env, inputs, out);
        }
    }
    else if (!errors || errors->GetBufferSize() == 0)
        std::abort(); // every refusal says why
    // Both buffers are tested on their own, whatever the compile returned, so each one that was
    // handed out is released.
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return 0;
}
