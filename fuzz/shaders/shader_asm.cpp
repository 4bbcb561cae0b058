// Any text through the assembler (with an include handler that knows one file): it refuses
// it with an error text, or its output is a stream the bytecode reader accepts.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
class OneInclude : public ID3DXInclude
{
public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        static const char kText[] = "#define SCALE c1\nmul r0, r0, SCALE\n";
        if (std::strcmp(name, "common.inc") != 0)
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
    if (size > (1u << 16))
        return 0;
    OneInclude include;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(reinterpret_cast<const char*>(input), uint32_t(size), nullptr, &include,
                                    0, &code, &errors);
    if (SUCCEEDED(hr))
    {
        if (!code || code->GetBufferSize() % 4 != 0)
            std::abort();
        const uint32_t* tokens = static_cast<const uint32_t*>(code->GetBufferPointer());
        if (!Vesk::Gpu::DecodeShader(tokens, code->GetBufferSize() / 4, nullptr))
            std::abort();
    }
    else if (!errors || errors->GetBufferSize() == 0)
        std::abort(); // every refusal says why
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return 0;
}
