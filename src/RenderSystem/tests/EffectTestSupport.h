// What the effect system's tests share: a render server over a data folder of its own, with the
// three shader conditions the application registers, helpers that write effect files and compile
// them, and the effect system cleared after each test.
#pragma once

#include "RenderTestSupport.h"

#include "Core/FXParser.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderParser.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "databuilder/DemoEffects.h"
#include "databuilder/ImageWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace RenderTest
{

// Registered once per process, as the application does before any effect is loaded.
inline void RegisterShaderConditions()
{
    static const bool registered = []
    {
        Shader::RegisterShaderCondition("SHADER_PLANTS", 0x10000);
        Shader::RegisterShaderCondition("SHADER_LOD", 0x20000);
        Shader::RegisterShaderCondition("SHADER_LIGHTMAP", 0x40000);
        return true;
    }();
    (void)registered;
}

class EffectTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        ASSERT_TRUE(StartServer());
        RegisterShaderConditions();
        ASSERT_NE(Shader::g_pShaderParameters, nullptr);
    }
    void TearDown() override
    {
        Shader::ClearAll();
        DataTest::TearDown();
    }

    // A file of the data, named as effect text names it ('\' separated).
    void WriteData(const std::string& name, const std::string& text)
    {
        std::string relative = name;
        for (char& c : relative)
        {
            if (c == '\\')
                c = '/';
        }
        Write(relative, text);
    }
    Shader::Effect* Compile(const std::string& name, uint32_t key = 0)
    {
        return Shader::CompileShader(name.c_str(), key, nullptr);
    }
    // Writes an effect file (of a name of its own unless one is given) and compiles it.
    Shader::Effect* CompileText(const std::string& text, uint32_t key = 0, std::string name = std::string())
    {
        if (name.empty())
            name = "fx\\Test" + std::to_string(++m_Files) + ".vfx";
        WriteData(name, text);
        // The effect text fuzz target starts from every text the tests compile (its first byte
        // picks the variant key).
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        WriteFuzzSeed("effect_text",
                      std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(m_Files),
                      std::string(1, char(key == 0 ? 0 : 2)) + text);
        return Compile(name, key);
    }
    // A pass statement's pass: the text is the body of pass P0 of render state Default.
    Shader::Pass* CompilePass(const std::string& body)
    {
        Shader::Effect* e = CompileText("renderstate Default = {\n pass P0 = {\n" + body + "\n };\n};\n");
        if (e == nullptr || e->GetDefaultRenderState() == nullptr || e->GetDefaultRenderState()->GetNumPasses() < 1)
            return nullptr;
        e->Release();
        return e->GetDefaultRenderState()->GetPass(0);
    }
    // The demo's effect files, programs, shader list and texture, where the data holds them.
    void CopyDemoData()
    {
        CopyDemoShaders();
        for (const Vesk::demoeffects::DemoFile& f : Vesk::demoeffects::Files())
        {
            const std::string text = Vesk::demoeffects::ReadSource(f.SourceName);
            WriteData(f.ArchivePath, text);
            WriteFuzzSeed("effect_text", std::string("demo.") + f.SourceName, std::string(1, '\0') + text);
        }
        WriteData("Shaders\\shaders.veskvs", Vesk::demoeffects::ShaderListBytes());
        WriteData("textures\\demo.tga", imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                         { return 0xFF000000u | (x * 30u << 16) | (y * 30u); }));
    }
    Shader::Parameters& Params() { return *Shader::g_pShaderParameters; }

    int m_Files = 0;
};

} // namespace RenderTest
