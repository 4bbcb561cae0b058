// Compiling one of the data builder's shader files the way the world loads it, and checking what
// the program declares: the version line naming its profile, and a register for each constant
// the world's passes set.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/d3dx/D3DXShader.h"

namespace Vesk::test
{

struct ShaderCompileCase
{
    const char* file;    // in tools/databuilder/shaders
    const char* entry;   // the program's function
    const char* profile; // vs_2_0, ps_2_0, ...
    std::vector<const char*> constants;
};

// The text of one of the data builder's shader files; empty when it cannot be read.
inline std::string DataShaderText(const char* file)
{
    std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Expects the file to name its profile, to compile for it, and to give every constant a register.
inline void ExpectShaderCompiles(const ShaderCompileCase& c)
{
    SCOPED_TRACE(c.file);
    const std::string text = DataShaderText(c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(std::string("<version: ") + c.profile + ">"), std::string::npos);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    const HRESULT hr = D3DXCompileShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, c.entry, c.profile, 0,
                                         &code, &errors, &table);
    EXPECT_EQ(hr, D3D_OK) << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (table != nullptr)
        for (const char* name : c.constants)
            EXPECT_NE(table->RegisterOf(name), 0xFFFFu) << name;
    else
        ADD_FAILURE() << "no constant table";
    for (IUnknown* u : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors), static_cast<IUnknown*>(table)})
        if (u != nullptr)
            u->Release();
}

} // namespace Vesk::test
