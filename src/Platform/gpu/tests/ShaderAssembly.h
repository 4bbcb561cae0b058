// Shader assembly text to the token stream that the device's shader creation takes.
#pragma once

#include "Platform/d3dx/D3DXShader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GpuTest
{

// The tokens of the assembled program; empty, with the assembler's messages in errors, when the
// text does not assemble.
inline std::vector<uint32_t> AssembleTokens(const std::string& text, std::string* errors)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr =
        D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, &code, &messages);
    if (errors != nullptr)
        *errors = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
    std::vector<uint32_t> tokens;
    if (hr == D3D_OK && code)
    {
        tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(tokens.data(), code->GetBufferPointer(), tokens.size() * 4);
    }
    if (code)
        code->Release();
    if (messages)
        messages->Release();
    return tokens;
}

} // namespace GpuTest
