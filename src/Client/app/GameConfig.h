// The player's game settings: the keys of the 26 game controls, the mouse, the game pad, gamma
// and aspect mode, three rendering options of the world, the music switch and four volumes. One
// instance lives inside the application object and is reachable as g_Config. It reads and writes
// the binary settings file "settings.vcg" of the user folder, hands its values to the engine
// servers when asked to, and tells its listeners when the keys change ('CFGK').
#pragma once

#include <cstdint>

#include "Core/Array.h"
#include "Core/FixArray.h"

namespace Vesk
{
class IMessageListener;
}

namespace Vesk::kavrel
{

class Level;

class Config
{
public:
    // Number of game controls, and the most keys that can be registered.
    static constexpr int32_t kNumGameKeys = 26;
    static constexpr int32_t kMaxKeys = 40;
    static constexpr int32_t kMaxListeners = 6;
    // The settings file: magic 'VSK3' (stored bytes "3KSV"), version, size in bytes.
    static constexpr uint32_t kFileMagic = 0x56534B33;
    static constexpr uint32_t kFileVersion = 274;
    static constexpr uint32_t kFileSize = 101;
    // Told to the listeners when a key changed.
    static constexpr uint32_t kKeysChanged = 0x4346474B; // 'CFGK'

    // The key code of each game control (DirectInput scan codes; 257 and 258 are the first and
    // second mouse buttons), in registration order.
    struct KeysConfig
    {
        uint16_t MoveForward;  // 'KFRD'
        uint16_t MoveBackward; // 'KBRD'
        uint16_t MoveLeft;     // 'KLEF'
        uint16_t MoveRight;    // 'KRIT'
        uint16_t Action;       // 'KACT'
        uint16_t PickUp;       // 'KPIK'
        uint16_t Use;          // 'KUSE'
        uint16_t Crouch;       // 'KCRH'
        uint16_t Spy;          // 'KSPY'
        uint16_t Fire;         // 'KFIR'
        uint16_t SecondFire;   // 'KSFR'
        uint16_t Run;          // 'KRUN'
        uint16_t Knife;        // 'KKNF'
        uint16_t Chloroform;   // 'KCHR'
        uint16_t FiberWire;    // 'KFIB'
        uint16_t Pistol;       // 'KPIS'
        uint16_t Magnum;       // 'KMGN'
        uint16_t Attack;       // 'KATT'
        uint16_t Weapon;       // 'KWEP'
        uint16_t Reload;       // 'KRLD'
        uint16_t WeaponSelect; // 'KWSL'
        uint16_t Player;       // 'KPLR'
        uint16_t Map;          // 'KMAP'
        uint16_t Tasks;        // 'KTSK'
        uint16_t Objectives;   // 'KOBJ'
        uint16_t DropItem;     // 'KDRP'
    };
    static_assert(sizeof(KeysConfig) == kNumGameKeys * sizeof(uint16_t), "the key block is 52 bytes");

    // A registered key, and the element of the key arrays the menus exchange: the key's
    // four-character id, where its code lives in m_KeysConfig, and a code (the default in
    // m_Keys; the current or the new code in a KeyMap array).
    struct KeyMapEntry
    {
        uint32_t id = 0;
        uint16_t* key = nullptr;
        uint32_t value = 0;
    };
    using KeyMap = KeyMapEntry;

    struct VideoSettings
    {
        float gamma;
        int32_t aspectMode;
    };
    struct SoundSettings
    {
        uint32_t musicEnabled;
        float master;
        float ambience;
        float effects;
        float voice;
    };
    struct WorldOptions
    {
        uint8_t option1;
        uint8_t option0;
        uint8_t option2;
    };

    // Sets the defaults and becomes g_Config (there is one at a time).
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Registers the 26 game keys with their default codes.
    void InitKeys();
    // Registers a key and sets it to its default; at most kMaxKeys.
    void AddKey(uint32_t id, uint16_t* key, uint16_t defaultCode);

    // Reads the settings file; false (the settings unchanged) when it cannot be opened or is not
    // a settings file of this version. Nothing is applied to the servers.
    bool Load(const char* path);
    // Writes the settings file beside its old copy and puts it in place only when every write
    // succeeded; false otherwise (the old file stays as it was).
    bool Save(const char* path) const;

    // The scan code's short name ("ESC", "F1", "NM7"), "?" for codes without one.
    static const char* GetScanCodeName(uint32_t code);
    // The input server's name of the key registered under id; "?" without such a key or code.
    const char* GetKeyNameById(uint32_t id);
    // The input server's name of the code; "???" for 0.
    const char* GetKeyName(uint32_t code);

    void GetKeys(Array<KeyMap>& keys) const;
    // Copies the array's codes into the keys; tells the listeners 'CFGK' and returns true when
    // any key changed.
    bool SetKeys(const Array<KeyMap>& keys);
    // Writes the registered defaults into the array's values (the keys themselves stay).
    void ResetKeys(Array<KeyMap>& keys) const;

    // With apply the input server's mouse scale becomes value × 2.5.
    void SetMouseSensitivity(float value, bool apply);
    // With apply the render server's gamma and aspect mode follow, each when it differs.
    void SetVideoSettings(const VideoSettings& settings, bool apply);
    // Hands the volumes to the sound manager and starts or stops the level's mood music.
    void SetSoundSettings(const SoundSettings& settings);
    // Where the sound settings find the running level (the application's); none: no level.
    using LevelSource = Level* (*)();
    static void SetLevelSource(LevelSource source);
    // With apply hands options 0, 1 and 2 to the world creator.
    void SetWorldOptions(const WorldOptions& options, bool apply);
    // "r_shadowmapsize": 1 for levels 0 and 1, 512 for level 2, 1024 above.
    static void SetShadowQuality(int32_t level);

    // Listeners are not owned; at most kMaxListeners, each once.
    void AddListener(IMessageListener* listener);
    void RemoveListener(IMessageListener* listener);
    void Notify(uint32_t code);
    int32_t GetNumListeners() const { return m_Listeners.Size(); }

    int32_t GetNumKeys() const { return m_NumKeys; }
    const KeyMapEntry& GetKeyEntry(int32_t index) const { return m_Keys[index]; }
    VideoSettings GetVideoSettings() const { return {m_Gamma, m_AspectMode}; }
    SoundSettings GetSoundSettings() const
    {
        return {m_MusicEnabled, m_MasterVolume, m_AmbienceVolume, m_EffectsVolume, m_VoiceVolume};
    }
    WorldOptions GetWorldOptions() const { return {m_WorldOption1, m_WorldOption0, m_WorldOption2}; }

    KeysConfig m_KeysConfig;
    KeyMapEntry m_Keys[kMaxKeys];
    int32_t m_NumKeys = 0;
    char m_KeyNameBuffer[128] = {};
    uint32_t m_KeyNameCode = 0;
    float m_MouseSensitivity = 1.0f;
    uint8_t m_InvertMouse = 0;
    uint8_t m_PadEnabled = 0;
    float m_Gamma = 1.0f;
    int32_t m_AspectMode = 0;
    uint8_t m_WorldOption1 = 1;
    uint8_t m_WorldOption0 = 1;
    uint8_t m_WorldOption2 = 1;
    uint32_t m_MusicEnabled = 1;
    float m_MasterVolume = 0.5f;
    float m_AmbienceVolume = 1.0f;
    float m_EffectsVolume = 1.0f;
    float m_VoiceVolume = 0.8f;
    FixArray<IMessageListener*, kMaxListeners> m_Listeners;
    // Set by the options menu; the frame then writes the settings file and clears it.
    uint8_t m_SaveRequested = 0;

private:
    const char* KeyNameOf(uint32_t code);
};

extern Config* g_Config;

// Hands the three world options (starting at &m_WorldOption1) to the world creator when there is
// one: option 0, then 1, then 2.
void ApplyWorldOptions(const uint8_t* worldOption1);

} // namespace Vesk::kavrel
