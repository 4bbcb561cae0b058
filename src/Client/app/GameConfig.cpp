/*
 * Keeps the player's settings in one object and moves them between the binary settings file, the
 * menus' arrays and the engine servers. Load and Save share one fixed 101-byte little-endian
 * layout, so their field lists must stay in the same order. The setters store a value first and
 * then push it to the server concerned if that exists, so the object also works without servers.
 * Key codes live in a packed block that the registered entries point into. InitKeys puts the
 * defaults back into that block and therefore has to run before Load.
 */
#include "Client/app/GameConfig.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/Types.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "World/IWorld.h"
#include "resvault/AtomicFile.h"

namespace Vesk::kavrel
{

Config* g_Config = nullptr;

namespace
{

// One row per game control. A row's index doubles as the index of its field in KeysConfig: row 3
// ('KRIT', code 32) is MoveRight. Reordering either side alone would give controls each other's
// keys.
struct KeyDefault
{
    uint32_t id;
    uint16_t code;
};

// Registration order is the order of the codes in the key block.
constexpr KeyDefault kKeyTable[Config::kNumGameKeys] = {
    {MakeFourCC('K', 'F', 'R', 'D'), 17},  {MakeFourCC('K', 'B', 'R', 'D'), 31},  {MakeFourCC('K', 'L', 'E', 'F'), 30},
    {MakeFourCC('K', 'R', 'I', 'T'), 32},  {MakeFourCC('K', 'A', 'C', 'T'), 18},  {MakeFourCC('K', 'P', 'I', 'K'), 33},
    {MakeFourCC('K', 'U', 'S', 'E'), 57},  {MakeFourCC('K', 'C', 'R', 'H'), 46},  {MakeFourCC('K', 'S', 'P', 'Y'), 15},
    {MakeFourCC('K', 'F', 'I', 'R'), 257}, {MakeFourCC('K', 'S', 'F', 'R'), 258}, {MakeFourCC('K', 'R', 'U', 'N'), 42},
    {MakeFourCC('K', 'K', 'N', 'F'), 2},   {MakeFourCC('K', 'C', 'H', 'R'), 3},   {MakeFourCC('K', 'F', 'I', 'B'), 4},
    {MakeFourCC('K', 'P', 'I', 'S'), 5},   {MakeFourCC('K', 'M', 'G', 'N'), 6},   {MakeFourCC('K', 'A', 'T', 'T'), 35},
    {MakeFourCC('K', 'W', 'E', 'P'), 16},  {MakeFourCC('K', 'R', 'L', 'D'), 19},  {MakeFourCC('K', 'W', 'S', 'L'), 20},
    {MakeFourCC('K', 'P', 'L', 'R'), 34},  {MakeFourCC('K', 'M', 'A', 'P'), 50},  {MakeFourCC('K', 'T', 'S', 'K'), 59},
    {MakeFourCC('K', 'O', 'B', 'J'), 24},  {MakeFourCC('K', 'D', 'R', 'P'), 14},
};

constexpr uint32_t kKeyBlockSize = sizeof(Config::KeysConfig);

// Names in the game's form use '\'; the disk wants '/'.
std::string DiskPath(const char* path)
{
    std::string disk = path != nullptr ? path : "";
    for (char& c : disk)
        if (c == '\\')
            c = '/';
    return disk;
}

// Little-endian fields of the settings file.
struct Writer
{
    // Nothing here checks the bound: the fields Save writes must add up to kFileSize exactly, so a
    // new field needs the constant raised with it.
    uint8_t bytes[Config::kFileSize] = {};
    uint32_t at = 0;
    void U8(uint8_t v) { bytes[at++] = v; }
    // Lowest byte first, whatever the machine's own byte order: 274 (0x112) is stored as 12 01 00
    // 00.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at++] = uint8_t(v >> (8 * i));
    }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void U16(uint16_t v)
    {
        bytes[at++] = uint8_t(v);
        bytes[at++] = uint8_t(v >> 8);
    }
};

// The mirror of Writer, over bytes it does not own. It knows no length, so Load checks how many
// bytes arrived before taking fields.
struct Reader
{
    const uint8_t* bytes;
    uint32_t at = 0;
    uint8_t U8() { return bytes[at++]; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(bytes[at++]) << (8 * i);
        return v;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint16_t U16()
    {
        const uint16_t v = uint16_t(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return v;
    }
};

const char* const* ScanCodeNames()
{
    // Indexed by scan code 0 to 254, so the caller must check the range first. Codes missing from
    // kNamed keep a null entry, which GetScanCodeName turns into "?".
    static const char* names[255] = {};
    static bool built = false;
    if (built)
        return names;
    built = true;
    struct Named
    {
        uint32_t code;
        const char* name;
    };
    static const Named kNamed[] = {
        {1, "ESC"},   {2, "1"},     {3, "2"},     {4, "3"},     {5, "4"},     {6, "5"},     {7, "6"},
        {8, "7"},     {9, "8"},     {10, "9"},    {11, "0"},    {12, "-"},    {13, "="},    {14, "BCK"},
        {15, "TAB"},  {16, "Q"},    {17, "W"},    {18, "E"},    {19, "R"},    {20, "T"},    {21, "Y"},
        {22, "U"},    {23, "I"},    {24, "O"},    {25, "P"},    {26, "{"},    {27, "}"},    {28, "ETR"},
        {29, "LCL"},  {30, "A"},    {31, "S"},    {32, "D"},    {33, "F"},    {34, "G"},    {35, "H"},
        {36, "J"},    {37, "K"},    {38, "L"},    {39, ";"},    {40, "'"},    {41, "GRV"},  {42, "LSF"},
        {43, "\\"},   {44, "Z"},    {45, "X"},    {46, "C"},    {47, "V"},    {48, "B"},    {49, "N"},
        {50, "M"},    {51, ","},    {52, "."},    {53, "/"},    {54, "RSF"},  {55, "NM*"},  {56, "LAT"},
        {57, "SPC"},  {58, "CAP"},  {59, "F1"},   {60, "F2"},   {61, "F3"},   {62, "F4"},   {63, "F5"},
        {64, "F6"},   {65, "F7"},   {66, "F8"},   {67, "F9"},   {68, "F10"},  {69, "NLK"},  {70, "SCL"},
        {71, "NM7"},  {72, "NM8"},  {73, "NM9"},  {74, "SUB"},  {75, "NM4"},  {76, "NM5"},  {77, "NM6"},
        {78, "ADD"},  {79, "NM1"},  {80, "NM2"},  {81, "NM3"},  {82, "NM0"},  {83, "NM-"},  {87, "F11"},
        {88, "F12"},  {100, "F13"}, {101, "F14"}, {102, "F15"}, {141, "NM="}, {156, "NMR"}, {157, "RCT"},
        {179, "NM,"}, {181, "NM/"}, {184, "RAT"}, {197, "PSE"}, {199, "HOM"}, {200, "UP"},  {201, "PUP"},
        {203, "LFT"}, {205, "RHT"}, {207, "END"}, {208, "DWN"}, {209, "PDN"}, {210, "INS"}, {211, "DEL"},
    };
    for (const Named& n : kNamed)
        names[n.code] = n.name;
    return names;
}

} // namespace

// Fills in the key codes but registers nothing: m_NumKeys stays 0 until InitKeys or AddKey runs,
// and lookups by id answer "?" till then.
Config::Config() : m_KeysConfig{}
{
    // The block is walked as an array from its first member, which relies on KeysConfig being 26
    // adjacent 16-bit fields without padding; the static_assert on its size guards that.
    for (int32_t i = 0; i < kNumGameKeys; ++i)
        (&m_KeysConfig.MoveForward)[i] = kKeyTable[i].code;
    VESK_ASSERT_TEXT(g_Config == nullptr, "g_Config==NULL");
    g_Config = this;
}

Config::~Config()
{
    VESK_ASSERT_TEXT(g_Config == this, "g_Config==this");
    if (g_Config == this)
        g_Config = nullptr;
}

void Config::InitKeys()
{
    // Starting from zero lets a repeated call rebuild the list; appending a second 26 entries
    // would pass kMaxKeys (52 against 40). Keys added separately through AddKey are dropped from
    // the list.
    m_NumKeys = 0;
    for (int32_t i = 0; i < kNumGameKeys; ++i)
        AddKey(kKeyTable[i].id, &m_KeysConfig.MoveForward + i, kKeyTable[i].code);
}

// Keeps the pointer itself, so the key must outlive its entry; later lookups read the current code
// through it.
void Config::AddKey(uint32_t id, uint16_t* key, uint16_t defaultCode)
{
    VESK_ASSERT_TEXT(m_NumKeys < kMaxKeys, "0");
    // The test repeats the assertion so that the array bound holds even where an assertion lets
    // execution go on.
    if (m_NumKeys >= kMaxKeys || key == nullptr)
        return;
    m_Keys[m_NumKeys] = {id, key, defaultCode};
    *key = defaultCode;
    ++m_NumKeys;
}

bool Config::Load(const char* path)
{
    LogPrintf("Load settings: %s", path);
    std::FILE* fp = std::fopen(DiskPath(path).c_str(), "rb");
    if (fp == nullptr)
        return false;
    uint8_t bytes[kFileSize];
    const size_t size = std::fread(bytes, 1, sizeof(bytes), fp);
    std::fclose(fp);

    // Nothing is taken before the whole file is known to be good: a refused file leaves every
    // setting as it was. A file too short for its fields is refused like one of another version.
    Reader in{bytes};
    // The size test comes first so that a file under 8 bytes is refused without comparing bytes
    // that were never filled.
    const bool header = size >= 8 && in.U32() == kFileMagic && in.U32() == kFileVersion;
    if (!header || size < kFileSize)
    {
        LogWarning("WARNING: Invalid configuration file <%s>", path);
        return false;
    }
    // These wait in locals because the key block size that follows can still refuse the file.
    const float sensitivity = in.F32();
    const uint8_t invert = in.U8();
    const uint32_t keysSize = in.U32();
    // A key block of another size would not fit the keys: the file is refused.
    if (keysSize != kKeyBlockSize)
    {
        LogWarning("WARNING: Invalid configuration file <%s>", path);
        return false;
    }
    m_MouseSensitivity = sensitivity;
    m_InvertMouse = invert;
    for (int32_t i = 0; i < kNumGameKeys; ++i)
        (&m_KeysConfig.MoveForward)[i] = in.U16();
    m_MusicEnabled = in.U32();
    m_MasterVolume = in.F32();
    m_AmbienceVolume = in.F32();
    m_EffectsVolume = in.F32();
    m_VoiceVolume = in.F32();
    m_WorldOption1 = in.U8();
    m_WorldOption0 = in.U8();
    m_WorldOption2 = in.U8();
    m_Gamma = in.F32();
    m_AspectMode = int32_t(in.U32());
    m_PadEnabled = in.U8();
    return true;
}

bool Config::Save(const char* path) const
{
    LogPrintf("Save settings : %s", path);
    Writer out;
    out.U32(kFileMagic);
    out.U32(kFileVersion);
    out.F32(m_MouseSensitivity);
    out.U8(m_InvertMouse);
    out.U32(kKeyBlockSize);
    for (int32_t i = 0; i < kNumGameKeys; ++i)
        out.U16((&m_KeysConfig.MoveForward)[i]);
    out.U32(m_MusicEnabled);
    out.F32(m_MasterVolume);
    out.F32(m_AmbienceVolume);
    out.F32(m_EffectsVolume);
    out.F32(m_VoiceVolume);
    out.U8(m_WorldOption1);
    out.U8(m_WorldOption0);
    out.U8(m_WorldOption2);
    out.F32(m_Gamma);
    out.U32(uint32_t(m_AspectMode));
    out.U8(m_PadEnabled);
    // Header and sensitivity 12 and invert flag 1 make 13; the key size and codes 4 + 52 make 56;
    // music 4, volumes 16, world options 3, gamma 4, aspect 4 and pad 1 make 32. Together 101.
    VESK_ASSERT(out.at == kFileSize);

    VFS_AtomicFile file;
    if (!file.Open(DiskPath(path).c_str()))
    {
        LogWarning("WARNING: Can't write settings file <%s>", path);
        return false;
    }
    // The header, the key block and the rest, as the table lays them out.
    const uint32_t parts[] = {13, 4 + kKeyBlockSize, kFileSize - 17 - kKeyBlockSize};
    uint32_t at = 0;
    for (uint32_t part : parts)
    {
        if (!file.Write(out.bytes + at, part))
            break;
        at += part;
    }
    if (!file.Commit())
    {
        LogWarning("WARNING: Can't write settings file <%s>", path);
        return false;
    }
    return true;
}

const char* Config::GetScanCodeName(uint32_t code)
{
    // The table ends at 254, so the mouse codes 257 and 258 get "?" here.
    if (code > 254)
        return "?";
    const char* name = ScanCodeNames()[code];
    return name != nullptr ? name : "?";
}

// Remembers one name, the last. The result points into m_KeyNameBuffer and is overwritten when
// another code is looked up, so a caller that needs two names at once must copy the first.
const char* Config::KeyNameOf(uint32_t code)
{
    if (m_KeyNameCode == code && m_KeyNameBuffer[0] != '\0')
        return m_KeyNameBuffer;
    // Without the input server (tests, tools) the short scan-code names stand in.
    if (g_sgInputServer == nullptr ||
        !g_sgInputServer->GetKeyName(int32_t(code), m_KeyNameBuffer, sizeof(m_KeyNameBuffer)))
        SafeStrCopy(m_KeyNameBuffer, GetScanCodeName(code), sizeof(m_KeyNameBuffer));
    m_KeyNameCode = code;
    return m_KeyNameBuffer;
}

const char* Config::GetKeyNameById(uint32_t id)
{
    for (int32_t i = 0; i < m_NumKeys; ++i)
    {
        if (m_Keys[i].id != id)
            continue;
        // Reads the live code through the pointer, so a rebinding shows without registering the
        // key again.
        const uint16_t code = *m_Keys[i].key;
        return code == 0 ? "?" : KeyNameOf(code);
    }
    return "?";
}

const char* Config::GetKeyName(uint32_t code)
{
    return code == 0 ? "???" : KeyNameOf(code);
}

void Config::GetKeys(Array<KeyMap>& keys) const
{
    keys.Clear();
    for (int32_t i = 0; i < m_NumKeys; ++i)
        keys.Add({m_Keys[i].id, m_Keys[i].key, *m_Keys[i].key});
}

// Writes through each entry's own pointer, so the order of entries does not matter, and skips
// pointers outside the key block. Values are cut to 16 bits before they are compared.
bool Config::SetKeys(const Array<KeyMap>& keys)
{
    VESK_ASSERT_TEXT(keys.Size() == m_NumKeys, "keys.Size() == m_NumKeys");
    bool changed = false;
    const uint16_t* first = &m_KeysConfig.MoveForward;
    const uint16_t* last = &m_KeysConfig.DropItem;
    for (int32_t i = 0; i < keys.Size(); ++i)
    {
        uint16_t* k = keys[i].key;
        VESK_ASSERT_TEXT(k >= first && k <= last, "k >= &m_KeysConfig.MoveForward && k <= &m_KeysConfig.DropItem");
        if (k < first || k > last)
            continue;
        if (*k != uint16_t(keys[i].value))
        {
            *k = uint16_t(keys[i].value);
            changed = true;
        }
    }
    // One message after the loop, so listeners find the complete set of new codes rather than a
    // half-changed one.
    if (changed)
        Notify(kKeysChanged);
    return changed;
}

void Config::ResetKeys(Array<KeyMap>& keys) const
{
    VESK_ASSERT_TEXT(keys.Size() == m_NumKeys, "keys.Size() == m_NumKeys");
    // Matched by index, not by id, so the array must keep the order GetKeys gave it. The defaults
    // take effect once the array goes through SetKeys.
    for (int32_t i = 0; i < keys.Size() && i < m_NumKeys; ++i)
        keys[i].value = m_Keys[i].value;
}

void Config::SetMouseSensitivity(float value, bool apply)
{
    // The field keeps the unscaled value, which is what Save writes; 1.0 reaches the server as
    // 2.5.
    m_MouseSensitivity = value;
    if (apply && g_sgInputServer != nullptr)
        g_sgInputServer->m_MouseSensitivity = value * 2.5f;
}

void Config::SetVideoSettings(const VideoSettings& settings, bool apply)
{
    m_Gamma = settings.gamma;
    m_AspectMode = settings.aspectMode;
    if (!apply || g_pRenderSg == nullptr)
        return;
    if (g_pRenderSg->GetGamma() != m_Gamma)
        g_pRenderSg->SetGamma(m_Gamma);
    if (g_pRenderSg->GetAspectMode() != uint32_t(m_AspectMode))
        g_pRenderSg->SetAspectMode(uint32_t(m_AspectMode));
}

namespace
{
// A function rather than a Level pointer, so each sound change asks for the level running at that
// moment. It is shared by all Config objects.
Config::LevelSource s_LevelSource = nullptr;
}

void Config::SetSoundSettings(const SoundSettings& settings)
{
    m_MusicEnabled = settings.musicEnabled;
    m_MasterVolume = settings.master;
    m_AmbienceVolume = settings.ambience;
    m_EffectsVolume = settings.effects;
    m_VoiceVolume = settings.voice;
    SoundManager* sounds = g_sgSoundMgr;
    // The values are already stored, so Save still writes them; the music switch further down is
    // skipped too.
    if (sounds == nullptr || sounds->GetAudioServer() == nullptr)
        return;
    if (sounds->GetMasterVolume() != m_MasterVolume)
        sounds->SetMasterVolume(m_MasterVolume);
    if (sounds->GetEffectsVolume() != m_EffectsVolume)
        sounds->SetEffectsVolume(m_EffectsVolume);
    if (sounds->GetAmbienceVolume() != m_AmbienceVolume)
        sounds->SetAmbienceVolume(m_AmbienceVolume);
    if (sounds->GetVoiceVolume() != m_VoiceVolume)
        sounds->SetVoiceVolume(m_VoiceVolume);
    // The running level's mood music follows the setting.
    Level* level = s_LevelSource != nullptr ? s_LevelSource() : nullptr;
    if (level == nullptr)
        return;
    if (m_MusicEnabled != 0 && !level->IsMusicPlaying())
        level->EnableMusic(true);
    else if (m_MusicEnabled == 0 && level->IsMusicPlaying())
        level->EnableMusic(false);
}

void Config::SetLevelSource(LevelSource source)
{
    s_LevelSource = source;
}

void Config::SetWorldOptions(const WorldOptions& options, bool apply)
{
    m_WorldOption1 = options.option1;
    m_WorldOption0 = options.option0;
    m_WorldOption2 = options.option2;
    // Passes the address of the first of three adjacent bytes: m_WorldOption1, m_WorldOption0 and
    // m_WorldOption2 must stay declared together in that order.
    if (apply)
        ApplyWorldOptions(&m_WorldOption1);
}

void Config::SetShadowQuality(int32_t level)
{
    ConVar* size = ConVar::Find("r_shadowmapsize");
    if (size == nullptr || size->GetType() != ConVar::T_INT)
        return;
    // Levels other than 0, 1 and 2, negative ones included, get 1024.
    size->SetInt(level == 0 || level == 1 ? 1 : (level == 2 ? 512 : 1024));
}

void Config::AddListener(IMessageListener* listener)
{
    VESK_ASSERT(listener);
    if (listener == nullptr)
        return;
    // Duplicates are looked for before the limit is tested, so adding a listener again to a full
    // list of 6 is quietly accepted.
    for (int32_t i = 0; i < m_Listeners.Size(); ++i)
        if (m_Listeners[i] == listener)
            return;
    VESK_ASSERT_TEXT(m_Listeners.Size() < kMaxListeners, "m_Size < sz");
    if (m_Listeners.Size() < kMaxListeners)
        m_Listeners.PushBack(listener);
}

// The list holds raw pointers that Notify calls through, so a listener must be removed before it
// is destroyed. An unknown one changes nothing.
void Config::RemoveListener(IMessageListener* listener)
{
    for (int32_t i = 0; i < m_Listeners.Size(); ++i)
        if (m_Listeners[i] == listener)
        {
            m_Listeners.EraseFast(i);
            return;
        }
}

void Config::Notify(uint32_t code)
{
    for (int32_t i = 0; i < m_Listeners.Size(); ++i)
        m_Listeners[i]->OnMessage(code, this, 0);
}

void ApplyWorldOptions(const uint8_t* worldOption1)
{
    WorldCreator* creator = g_DefaultWorldCreator;
    if (creator == nullptr || worldOption1 == nullptr)
        return;
    // The three bytes are option 1, option 0 and option 2, as the settings keep them.
    creator->SetRenderSwitch(0, worldOption1[1]);
    // The indices cross over because of that order: bytes {0, 1, 1} give switch 0 the value 1,
    // switch 1 the value 0 and switch 2 the value 1.
    creator->SetRenderSwitch(1, worldOption1[0]);
    creator->SetRenderSwitch(2, worldOption1[2]);
}

} // namespace Vesk::kavrel
