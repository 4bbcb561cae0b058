// Template files written by a test into a folder of its own and loaded for the owner 'BASE'
// (each file also becomes a seed of the template-file fuzz target); every template manager is
// emptied before and after the test.
#pragma once

#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/BaseClassTemplate.h"
#include "Core/LoadBuffer.h"

#include "objects/SurfaceWriters.h"
#include "objects/TemplateWriters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk::test
{

class TemplateFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Prefix = std::string(info->test_suite_name()) + "_" + info->name();
        files = std::make_unique<AudioFiles>(m_Prefix);
        ownsLoadBuffer = !LoadBuffer::IsInitialized();
        if (ownsLoadBuffer)
            LoadBuffer::Initialize(1u << 20);
        kavrel::BaseTemplateManager::RemoveAll();
    }
    void TearDown() override
    {
        kavrel::BaseTemplateManager::RemoveAll();
        if (ownsLoadBuffer)
            LoadBuffer::Dispose();
        files.reset();
    }
    // A root naming the manager of the keyword.
    static std::unique_ptr<VScriptSave::Block> Root(const char* keyword)
    {
        auto root = std::make_unique<VScriptSave::Block>(VScriptSave::Block::Root{});
        objwriters::SetTemplateClass(*root, keyword);
        return root;
    }
    // Writes the root as a file of that name and loads it.
    bool Load(const VScriptSave::Block& root, const std::string& name)
    {
        const std::vector<uint8_t> bytes = objwriters::VScriptImage(root);
        WriteSeed("templates", m_Prefix + "_" + name + ".bin", bytes);
        const std::string path = files->Write(name + ".veskvs", bytes);
        return kavrel::BaseTemplateManager::LoadTemplateFile(kavrel::BaseTemplateManager::kOwnerBase, path.c_str());
    }

    std::unique_ptr<AudioFiles> files;
    bool ownsLoadBuffer = false;

private:
    std::string m_Prefix;
};

} // namespace Vesk::test
