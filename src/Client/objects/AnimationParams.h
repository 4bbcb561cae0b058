// The program-wide extras of named animations, above all the sound that goes with a custom
// animation and where it plays relative to the character.
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class INode;
class VScriptBlock;

// The program-wide extras of named animations: models and above all the sound that goes with a
// custom animation, read from "Scripts\AnimationParams.veskvs".
class AnimationParams
{
public:
    struct Animation
    {
        static constexpr int32_t MAX_MODELS = 2;
        struct Model
        {
            BufString<32, 0> Name;
            char Second[16] = {};
            int32_t Handle = 0;
        };
        char Name[32] = {};
        Model Models[MAX_MODELS];
        int32_t NumModels = 0;
        char SoundName[24] = {};
        float SoundOffset[3] = {};
        int32_t SoundId = -1; // -2 not looked up yet, -1 none, else the sound manager's effect
    };

    static AnimationParams& Instance();

    AnimationParams() = default;
    ~AnimationParams() { ClearAll(); }
    AnimationParams(const AnimationParams&) = delete;
    AnimationParams& operator=(const AnimationParams&) = delete;

    bool LoadFile(const char* path);
    bool Load(const VScriptBlock* root);
    // Record index of the animation of exactly that name (case counts), or -1.
    int32_t FindAnimation(const char* name) const;
    // Plays the record's sound at the node (turned offset added); the sound handle or -1.
    int32_t PlaySound(int32_t index, const INode* node, int32_t param, float start);
    void ClearAll();

    int32_t GetNumAnimations() const { return m_NumAnimations; }
    const Animation& GetAnimation(int32_t i) const { return m_Animations[i]; }
    bool IsLoaded() const { return m_NumAnimations > 0; }

    Animation* m_Animations = nullptr;
    int32_t m_NumAnimations = 0;
};

} // namespace Vesk
