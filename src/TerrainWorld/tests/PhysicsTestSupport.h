// What the physics manager's tests share: the manager of the global objects, configurations
// written by the configuration writers and loaded from their images (each image also kept as a
// seed of the configuration fuzz target).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/VScript.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "databuilder/PhysicsConfig.h"

namespace Vesk::test
{

inline TPhysicsManager& Manager()
{
    return *TPhysicsManager::m_Sg;
}

inline void WriteConfigSeed(const std::string& name, const std::vector<uint8_t>& image)
{
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / "physics_config";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

// Loads the tree into the manager in place of what it held; the seed is named after the test.
inline void LoadConfig(const physicsconfig::Block& root)
{
    const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
    ASSERT_FALSE(image.empty());
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    static int loads = 0;
    WriteConfigSeed(std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(loads++),
                    image);
    VScript script;
    const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "test");
    ASSERT_NE(nullptr, block);
    ASSERT_TRUE(Manager().LoadFromBlock(block));
}

inline physicsconfig::Block NewRoot()
{
    return physicsconfig::Block(physicsconfig::Block::Root{});
}

} // namespace Vesk::test
