// Any tokens as a compiled program's code (an end token is put after them): the constant table
// is read from its comment blocks, and every constant it gives is looked up by index and name.
// The reader takes code without a size, as compiled code comes, so it is only given code whose
// end token lies inside the input (a comment's length can reach past it otherwise).
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    std::vector<uint32_t> tokens(size / 4 + 1);
    std::memcpy(tokens.data(), input, (size / 4) * 4);
    tokens.back() = 0x0000FFFFu;
    if (Vesk::Gpu::ShaderTokenCount(tokens.data(), tokens.size()) == 0)
        return 0;
    ID3DXConstantTable* table = nullptr;
    if (FAILED(D3DXGetShaderConstantTable(tokens.data(), &table)))
    {
        if (table != nullptr)
            __builtin_trap();
        return 0;
    }
    D3DXCONSTANTTABLE_DESC desc{};
    table->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.Constants; ++i)
    {
        D3DXHANDLE h = table->GetConstant(nullptr, i);
        if (h == nullptr)
            __builtin_trap();
        D3DXCONSTANT_DESC cd{};
        uint32_t count = 1;
        if (SUCCEEDED(table->GetConstantDesc(h, &cd, &count)) && cd.Name != nullptr)
        {
            const std::string name = cd.Name;
            if (table->GetConstantByName(nullptr, name.c_str()) == nullptr)
                __builtin_trap();
            (void)table->RegisterOf(name.c_str());
        }
    }
    (void)table->GetConstant(nullptr, desc.Constants);
    (void)table->GetConstantByName(nullptr, "");
    if (table->GetBufferSize() != 0 && table->GetBufferPointer() == nullptr)
        __builtin_trap();
    table->Release();
    return 0;
}
