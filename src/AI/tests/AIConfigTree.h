// A configuration tree built in memory (VScriptSave), written to its image and loaded back as
// the AI reads its files; the image stays alive with the tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Core/VScript.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai::test
{

struct LoadedTree
{
    explicit LoadedTree(const VScriptSave::Block& root)
    {
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        EXPECT_TRUE(root.Write(fp));
        std::fclose(fp);
        image.assign(data, data + size);
        std::free(data);
        block = script.Load(image.data(), uint32_t(image.size()), "test");
        EXPECT_NE(block, nullptr);
    }
    std::vector<uint8_t> image;
    VScript script;
    const VScriptBlock* block = nullptr;
};

} // namespace Vesk::kavrel::ai::test
