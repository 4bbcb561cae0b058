// Any bytes as a VScript image (beginning with the version word): refused, or loaded into a tree
// whose every node is walked, copied, written and loaded again to the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

#include "../QuietLog.h"

namespace
{

size_t Walk(const Vesk::VScriptBlock* block)
{
    size_t n = std::strlen(block->GetName()) + std::strlen(block->GetId());
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const Vesk::VScriptKey* key = block->GetKey(int32_t(k));
        n += std::strlen(key->GetName());
        for (uint32_t v = 0; v < key->GetNumValues(); ++v)
        {
            const Vesk::VScriptValue* value = key->GetValues()[v];
            if (value->Type == Vesk::VScriptKey::T_STRING || value->Type == Vesk::VScriptKey::T_TOKEN)
                n += std::strlen(value->Text);
        }
        (void)key->CheckArgs("sfi");
        (void)block->GetKeyByPath(key->GetName());
    }
    for (uint32_t b = 0; b < block->GetNumBlocks(); ++b)
        n += Walk(block->GetBlock(int32_t(b))) + 1;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool quiet = []
    {
        return true;
    }();
    (void)quiet;
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data, data + size); // exactly the bytes: reads past them are caught
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    size_t walked = Walk(root);

    Vesk::VScriptSave::Block copy;
    copy.CopyFrom(root);
    char* written = nullptr;
    size_t writtenSize = 0;
    std::FILE* fp = open_memstream(&written, &writtenSize);
    if (fp == nullptr)
        return 0;
    bool ok = copy.Write(fp);
    std::fclose(fp);
    if (ok)
    {
        std::vector<uint8_t> again(written, written + writtenSize);
        Vesk::VScript reloaded;
        const Vesk::VScriptBlock* root2 = reloaded.Load(again.data(), uint32_t(again.size()), "again");
        // Texts are cut at their first NUL by the copy, so only the shape must agree.
        if (root2 == nullptr || root2->GetNumKeys() != root->GetNumKeys() ||
            root2->GetNumBlocks() != root->GetNumBlocks() || Walk(root2) > walked)
            std::abort();
    }
    std::free(written);
    return 0;
}
