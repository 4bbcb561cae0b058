// The statements of "pass" blocks: device states by name, texture bindings, shader constants,
// shader programs with their feature keys, the lighting options, and the parameter references
// that turn a statement into a dynamic state or a light stream.
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/ShaderNames.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderParser.h"
#include "RenderSystem/ShaderParserValues.h"
#include "RenderSystem/ShaderPass.h"

#include <cstring>
#include <string>

namespace Vesk
{

namespace Shader
{

namespace
{

// A swizzle letter's component, -1 for another letter.
int32_t SwizzleComponent(char c)
{
    switch (c)
    {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// The range test holds only while the light sources are numbered in one run between these two.
// PassConstant uses it to tell light streams from ordinary constants.
bool IsLightSource(int32_t source)
{
    return source >= Parser::REF_LIGHT_POSITION && source <= Parser::REF_LIGHT_ATTENUATION;
}

// A light source's light kind.
uint8_t LightKindOf(int32_t source)
{
    // Any source outside the three cases counts as a position, so the caller checks IsLightSource
    // first.
    switch (source)
    {
    case Parser::REF_LIGHT_DIFFUSE:
        return Pass::LIGHT_DIFFUSE;
    case Parser::REF_LIGHT_SPECULAR:
        return Pass::LIGHT_SPECULAR;
    case Parser::REF_LIGHT_ATTENUATION:
        return Pass::LIGHT_ATTENUATION;
    default:
        return Pass::LIGHT_POSITION;
    }
}

// Device state values and literal constant components are kept as 32-bit words, so a float travels
// as its bit pattern: 1.0 becomes 0x3F800000. Pass turns the literals back with the reverse copy
// when it builds a register.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The statement's values joined for a message.
std::string JoinValues(const FXParser::Param* params, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
    {
        // The separator belongs to the part before it, so a value is added whole or not at all,
        // and a text cut short can end in the separator. The result stays below 256 characters.
        const std::string part = ValueText(params[i], "%f", true) + (i + 1 < count ? " , " : "");
        if (text.size() + part.size() >= 256)
            break;
        text += part;
    }
    return text;
}

// The version word of a shader model written in effect text.
uint32_t ModelVersion(float model, bool pixel)
{
    // The model comes as a float such as 1.1, which has no exact binary form, so it is matched
    // against open intervals instead of by equality. 1.0 counts as 1.1, and 1.6 already counts as
    // 2.0. A model in no interval, such as the 0 of a statement without "ver", leaves version 0.0.
    uint32_t major = 0, minor = 0;
    auto within = [model](float low, float high) { return model > low && model < high; };
    if (within(0.9f, 1.01f) || within(1.09f, 1.11f))
        major = 1, minor = 1;
    else if (within(1.19f, 1.21f))
        major = 1, minor = 2;
    else if (within(1.29f, 1.31f))
        major = 1, minor = 3;
    else if (within(1.39f, 1.41f))
        major = 1, minor = 4;
    else if (within(1.5f, 2.01f))
        major = 2, minor = 0;
    else if (within(2.09f, 2.11f))
        major = 2, minor = 1;
    else if (within(2.19f, 2.21f))
        major = 2, minor = 2;
    else if (within(2.9f, 3.1f))
        major = 3, minor = 0;
    // The macros add the word that marks the shader type in the upper half: model 2.0 gives
    // 0xFFFF0200 for a pixel shader and 0xFFFE0200 for a vertex shader.
    return pixel ? D3DPS_VERSION(major, minor) : D3DVS_VERSION(major, minor);
}

} // namespace

// ---- Keys ----

Parser::KeyInfo Parser::ClassifyKey(const char* key, bool hasIndex, bool hasNoIndex)
{
    // The two flags say which forms of a statement may match: with an index, as in a texture
    // stage, without one, or both when only the key is known. The state entry is looked up only
    // for render, texture stage and sampler states, whose number and value kind PassDeviceState
    // needs.
    KeyInfo info;
    if (key == nullptr)
        return info;
    if (hasIndex)
    {
        // The fixed words are tested before the state tables. Assigning inside the conditions
        // leaves the state null when neither table has the name, so the search can go on among the
        // keys without an index.
        if (EqualsNoCase(key, "Texture"))
            info.Class = KEY_TEXTURE;
        else if (EqualsNoCase(key, "PixelShaderConstant"))
            info.Class = KEY_PS_CONSTANT;
        else if (EqualsNoCase(key, "VertexShaderConstant"))
            info.Class = KEY_VS_CONSTANT;
        else if ((info.State = FindTextureStageStateName(key)) != nullptr)
            info.Class = KEY_TEXTURE_STAGE;
        else if ((info.State = FindSamplerStateName(key)) != nullptr)
            info.Class = KEY_SAMPLER_STATE;
        if (info.Class != KEY_UNKNOWN)
            return info;
    }
    if (hasNoIndex)
    {
        struct Word
        {
            const char* Name;
            KeyClass Class;
        };
        static const Word words[] = {{"VertexShader", KEY_VERTEX_SHADER},
                                     {"PixelShader", KEY_PIXEL_SHADER},
                                     {"MultipleLights", KEY_MULTIPLE_LIGHTS},
                                     {"SkipLights", KEY_SKIP_LIGHTS},
                                     {"UseLightColor0", KEY_USE_LIGHT_COLOR0},
                                     {"MultipleLightsStates", KEY_MULTIPLE_LIGHTS_STATES}};
        for (const Word& w : words)
        {
            if (EqualsNoCase(key, w.Name))
            {
                info.Class = w.Class;
                return info;
            }
        }
        // Render states come last, so a fixed word is never looked up in their table.
        if ((info.State = FindRenderStateName(key)) != nullptr)
            info.Class = KEY_RENDER_STATE;
    }
    return info;
}

int32_t Parser::ResolvePassWord(const char* key, const char* word, int32_t* out)
{
    // Gives the number a bare word stands for under the statement's key. On success the number
    // goes to out and the value type is returned; on -1 out is left untouched.
    uint32_t value = 0;
    if (key == nullptr)
    {
        // A word inside an expression comes without its key: any of the value tables.
        if (!FindRenderStateValue(word, value) && !FindTextureStageValue(word, value) &&
            !FindSamplerValue(word, value))
            return -1;
        *out = int32_t(value);
        return FXParser::VP_INT;
    }
    // The key is classified once for the statement, with every form allowed.
    if (m_CachedKey != key)
    {
        // PassKey picks this class up again when it gets the same key, which saves a second search
        // through the name tables.
        m_CachedClass = ClassifyKey(key, true, true);
        m_CachedKey = key;
    }
    bool found = false;
    // The class picks the table, because the same word may stand for different numbers in
    // different kinds of state.
    switch (m_CachedClass.Class)
    {
    case KEY_TEXTURE_STAGE:
        found = FindTextureStageValue(word, value);
        break;
    case KEY_SAMPLER_STATE:
        found = FindSamplerValue(word, value);
        break;
    case KEY_PS_CONSTANT:
    case KEY_VS_CONSTANT:
    case KEY_PIXEL_SHADER:
    case KEY_VERTEX_SHADER:
        // The value stays 0 here, so "null" comes back as the integer 0. PassShader then finds no
        // string, keeps an empty file name and sets a pass without that shader.
        found = EqualsNoCase(word, "null");
        break;
    case KEY_MULTIPLE_LIGHTS:
    case KEY_MULTIPLE_LIGHTS_STATES:
    case KEY_USE_LIGHT_COLOR0:
        found = EqualsNoCase(word, "false") || EqualsNoCase(word, "true");
        value = EqualsNoCase(word, "true") ? 1 : 0;
        break;
    // No word has a number under these keys. The name of a texture's sampler is looked up by
    // PassTexture itself.
    case KEY_TEXTURE:
    case KEY_SKIP_LIGHTS:
        break;
    default:
        // A key that was not recognised also ends here, so its words are still tried as render
        // state values.
        found = FindRenderStateValue(word, value);
        break;
    }
    if (!found)
        return -1;
    *out = int32_t(value);
    return FXParser::VP_INT;
}

// ---- Parameter references ----

bool Parser::ResolveParamRef(const char* text, int32_t wanted, ParamRef& ref)
{
    // Splits the text at its last dot into a name and a swizzle: "Tint.xy" is the name "Tint" with
    // components 0 and 1. Without a dot NumSwizzle stays 0, which callers read as the whole
    // parameter. False means that the name was not found or the letters of a macro's swizzle could
    // not be followed.
    ref = ParamRef();
    if (text == nullptr)
        return false;
    const char* dot = std::strrchr(text, '.');
    if (dot != nullptr && std::strlen(text) > 256)
        return false;
    const std::string name = dot != nullptr ? std::string(text, size_t(dot - text)) : std::string(text);
    const char* swizzle = dot != nullptr ? dot + 1 : nullptr;

    // Looks in the one table that the source names, and writes to ref only when the name is there,
    // so the searches can be chained with "or".
    auto find = [this, &ref](const std::string& n, int32_t source) -> bool
    {
        if (m_Params == nullptr)
            return false;
        int32_t index = -1;
        switch (source)
        {
        case Pass::DSTATE_PARAM_FLOAT:
            index = m_Params->FindFloatIndex(n.c_str());
            break;
        case Pass::DSTATE_PARAM_INT:
            index = m_Params->FindIntIndex(n.c_str());
            break;
        case Pass::DSTATE_PARAM_FLOAT4:
            index = m_Params->FindIndex(n.c_str());
            break;
        case Pass::DSTATE_PARAM_ARRAY:
            index = m_Params->FindArrayIndex(n.c_str());
            break;
        default:
            break;
        }
        if (index < 0)
            return false;
        ref.Source = source;
        ref.Handle = uint32_t(index);
        return true;
    };
    auto builtin = [&ref](const std::string& n) -> bool
    {
        const ConstantName* c = FindBuiltinConstant(n.c_str());
        if (c == nullptr)
            return false;
        ref.Source = c->Source;
        ref.Handle = c->Number;
        return true;
    };

    bool found = false;
    // A caller that wants one table gets only that one. Any other wanted value searches float4,
    // float, int and array in this order, and the first table with the name wins.
    if (wanted >= Pass::DSTATE_PARAM_FLOAT && wanted <= Pass::DSTATE_PARAM_ARRAY)
        found = find(name, wanted);
    else
    {
        found = find(name, Pass::DSTATE_PARAM_FLOAT4) || find(name, Pass::DSTATE_PARAM_FLOAT) ||
                find(name, Pass::DSTATE_PARAM_INT) || find(name, Pass::DSTATE_PARAM_ARRAY);
    }
    // The built-in constants come after the parameters, so a parameter hides a built-in of the
    // same name. They are tried even when one table was asked for, which is why callers look at
    // ref.Source.
    if (!found)
        found = builtin(name);
    // A macro of the text that stands for a built-in constant, perhaps with a swizzle of its own.
    std::string macroSwizzle;
    if (!found && swizzle != nullptr && m_Macros != nullptr)
    {
        const char* definition = m_Macros->GetValue(name.c_str(), true);
        if (definition != nullptr)
        {
            // The definition is split at its last dot like the reference itself, and only the
            // built-in constants are searched for what stands before it.
            std::string target = definition;
            const size_t point = target.rfind('.');
            if (point != std::string::npos)
            {
                macroSwizzle = target.substr(point + 1);
                target.resize(point);
            }
            found = builtin(target);
        }
    }
    if (!found)
        return false;
    // A whole reference ends here with no components listed, and the caller decides how many it
    // fills.
    if (swizzle == nullptr)
        return true;

    const size_t letters = std::strlen(swizzle);
    bool valid = letters >= 1 && letters <= 4;
    for (size_t i = 0; valid && i < letters; ++i)
    {
        int32_t c = SwizzleComponent(swizzle[i]);
        // The letter picks a place in the macro's swizzle, and the letter there is the real
        // component. With a macro defined as "Name.zw", "M.x" reads place 0, which is z, component
        // 2, and "M.y" reads w, component 3. "M.z" asks for place 2 of two letters and fails the
        // whole reference.
        if (c >= 0 && !macroSwizzle.empty())
        {
            if (size_t(c) >= macroSwizzle.size() || macroSwizzle.size() > 4 ||
                SwizzleComponent(macroSwizzle[size_t(c)]) < 0)
            {
                LogError("ShaderParser (%s) -> Invalid parameter index (%s) specified..", FileName(), text);
                return false;
            }
            c = SwizzleComponent(macroSwizzle[size_t(c)]);
        }
        // A float or int parameter has one value, so only x or r can address it.
        const bool scalar = ref.Source == Pass::DSTATE_PARAM_FLOAT || ref.Source == Pass::DSTATE_PARAM_INT;
        if (c < 0 || (scalar && c != 0))
        {
            valid = false;
            break;
        }
        // Letters are stored as they are read, so those before a bad one remain: "xyq" keeps
        // components 0 and 1.
        ref.Swizzle[ref.NumSwizzle++] = uint8_t(c);
    }
    if (!valid)
    {
        // The reference still stands, without the letters that could not be read.
        LogError("ShaderParser (%s) -> Invalid index (%s) for variable (%s)..", FileName(), swizzle, name.c_str());
    }
    return true;
}

// ---- Pass statements ----

void Parser::PassKey(const char* type, const int32_t* size, const FXParser::Param* params, int32_t count)
{
    if (m_Pass == nullptr)
        return;
    // A null size means that the statement was written without an index, and this also decides
    // which key names are allowed.
    const bool hasIndex = size != nullptr;
    const int32_t index = hasIndex ? *size : 0;
    const KeyInfo key = m_CachedKey == type ? m_CachedClass : ClassifyKey(type, hasIndex, !hasIndex);
    switch (key.Class)
    {
    case KEY_RENDER_STATE:
        PassDeviceState(key, Pass::DSTATE_RENDERSTATE, 0, params, count);
        break;
    case KEY_TEXTURE_STAGE:
        PassDeviceState(key, Pass::DSTATE_TEXTURESTAGE, uint32_t(index), params, count);
        break;
    case KEY_SAMPLER_STATE:
        PassDeviceState(key, Pass::DSTATE_SAMPLER, uint32_t(index), params, count);
        break;
    case KEY_TEXTURE:
        PassTexture(index, params, count);
        break;
    case KEY_PS_CONSTANT:
    case KEY_VS_CONSTANT:
        PassConstant(key.Class == KEY_PS_CONSTANT, index, params, count);
        break;
    case KEY_PIXEL_SHADER:
    case KEY_VERTEX_SHADER:
        PassShader(key.Class == KEY_PIXEL_SHADER, params, count);
        break;
    case KEY_MULTIPLE_LIGHTS:
        // Only a true value acts: "false" leaves the flag as it is and does not clear it.
        if (count > 0 && IsTrue(params[0]))
            m_Pass->m_Flags |= Pass::F_MULTIPLE_LIGHTS;
        break;
    case KEY_SKIP_LIGHTS:
        if (count > 0 && IsNumber(params[0]))
            m_Pass->m_SkipLights = uint16_t(IntValue(params[0]));
        break;
    case KEY_MULTIPLE_LIGHTS_STATES:
        // The flag has the opposite sense of the key, so it is set by a value of zero. The number
        // test is needed because a name or string also reads as 0 and would otherwise count as
        // "false".
        if (count > 0 && IsNumber(params[0]) && !IsTrue(params[0]))
            m_Pass->m_Flags |= Pass::F_NO_MULTIPLE_LIGHT_STATES;
        break;
    case KEY_USE_LIGHT_COLOR0:
        if (count > 0 && IsTrue(params[0]))
            m_Pass->m_Flags |= Pass::F_USE_LIGHT_COLOR0;
        break;
    default:
        // An unknown key is reported and skipped, and the pass keeps what the other statements
        // gave it.
        LogError("ShaderParser (%s) failed to initialize state (%s)..", FileName(), type);
        break;
    }
}

void Parser::PassDeviceState(const KeyInfo& key, int32_t kind, uint32_t index, const FXParser::Param* params,
                             int32_t count)
{
    // Turns the statement's values into one 32-bit word and stores it as a fixed state, or stores
    // a dynamic state when the value is a parameter's name. The kind decides which table of the
    // pass receives it and whether index is a stage, a sampler or unused.
    if (count == 0 || key.State == nullptr)
        return;
    const uint32_t state = key.State->State;
    uint32_t value = 0;
    // A colour written as a single value skips this branch and is taken below as one packed number
    // or as a parameter's name.
    if (key.State->Kind == STATE_COLOR && count >= 2)
    {
        // Red, green, blue, alpha: integers as they are, floats times 255; alpha 255 unless given.
        uint32_t channel[4] = {0, 0, 0, 255};
        for (int32_t i = 0; i < count && i < 4; ++i)
        {
            if (params[i].Type == FXParser::VP_INT)
                channel[i] = uint32_t(params[i].ValueI) & 0xFF;
            else if (params[i].Type == FXParser::VP_FLOAT)
            {
                // The limits are applied before the conversion, since converting a negative or too
                // large float to an unsigned integer is undefined. 0.5 gives 127.5 and is cut to
                // 127, and 2.0 gives 255.
                const float f = params[i].ValueF * 255.0f;
                channel[i] = f >= 255.0f ? 255u : f > 0.0f ? uint32_t(f) : 0u;
            }
        }
        // Packed as alpha, red, green, blue from the top byte down: {255, 128, 0} with the default
        // alpha becomes 0xFFFF8000.
        value = (channel[3] << 24) | (channel[0] << 16) | (channel[1] << 8) | channel[2];
    }
    else if (params[0].Type == FXParser::VP_NAME)
    {
        // A dynamic state, read from an integer parameter every time the pass is applied.
        ParamRef ref;
        if (!ResolveParamRef(params[0].ValueS, REF_ANY, ref))
        {
            LogError("ShaderParser (%s) -> Unknown dynamic state param (%s)..", FileName(), params[0].ValueS);
            return;
        }
        VESK_ASSERT_TEXT(ref.Source == Pass::DSTATE_PARAM_INT, "type==SHADERPARAM_INT");
        Pass::DynamicState ds;
        // For device states the four slots are not components: they hold the parameter's handle,
        // the state number, the stage or sampler, and the first swizzle component.
        // Pass::ApplyDynamic reads them by these positions.
        ds.Type = uint8_t(kind);
        ds.ParamType[0] = uint8_t(ref.Source);
        ds.Param[0] = ref.Handle;
        ds.Param[1] = state;
        ds.Param[2] = index;
        ds.Param[3] = ref.NumSwizzle > 0 ? ref.Swizzle[0] : 0;
        m_Pass->AddDynamicState(ds);
        return;
    }
    else if (key.State->Kind == STATE_FLOAT)
        value = FloatBits(FloatValue(params[0]));
    else
        value = uint32_t(IntValue(params[0]));
    // All three calls ask for replacement, so a state written twice in a block keeps one entry
    // with the later value.
    if (kind == Pass::DSTATE_RENDERSTATE)
        m_Pass->AddRenderState(state, value, true);
    else if (kind == Pass::DSTATE_TEXTURESTAGE)
        m_Pass->AddTextureStageState(index, state, value, true);
    else
        m_Pass->AddSamplerState(index, state, value, true);
}

void Parser::PassTexture(int32_t stage, const FXParser::Param* params, int32_t count)
{
    if (count == 0 || m_Params == nullptr)
        return;
    // The stage is checked before the sampler is looked up, so a bad stage is reported even when
    // the name is wrong too.
    if (stage < 0 || stage >= int32_t(MAX_TEXTURE_STAGE))
    {
        LogError("ShaderParser (%s) -> Invalid index for texture[%d], max allowed 0..%d", FileName(), stage,
                 int(MAX_TEXTURE_STAGE) - 1);
        return;
    }
    const FXParser::Param& p = params[0];
    // Only a bare name can match a sampler parameter. Numbers and quoted strings get -1 and end in
    // the error message below.
    const int32_t handle = p.Type == FXParser::VP_NAME ? m_Params->FindSamplerIndex(p.ValueS) : -1;
    if (handle < 0)
    {
        if (IsNumber(p))
            LogError("ShaderParser (%s) -> Invalid texture index parameter %d", FileName(), IntValue(p));
        else
            LogError("ShaderParser (%s) -> Invalid texture index parameter '%s'..", FileName(),
                     p.ValueS != nullptr ? p.ValueS : "");
        return;
    }
    m_Pass->SetTexture(uint32_t(stage), uint32_t(handle));
}

void Parser::PassShader(bool pixel, const FXParser::Param* params, int32_t count)
{
    if (count == 0)
        return;
    // The first value is the file when it is a string. Anything else, such as the 0 that "null"
    // resolves to, leaves the name empty, and Pass::AcquireShaders then loads nothing.
    std::string file;
    if (params[0].Type == FXParser::VP_STRING)
    {
        const char* text = params[0].ValueS;
        const size_t length = std::strlen(text);
        VESK_ASSERT_TEXT(length <= 256, "strlen(param[0].ValueS) <= 256");
        VESK_ASSERT_TEXT(length >= 2 && text[0] == '"' && text[length - 1] == '"', "param[0].ValueS[0]=='\"'");
        // The limit counts the two quotes, so a file name can have 254 characters.
        if (length > 256)
            return;
        file = StringValue(params[0]);
    }
    float model = 0.0f;
    PixelShaderKey pixelKey = 0;
    VertexShaderKey vertexKey;
    // The options are the named values, in any order. Values without a name, such as a file given
    // first, are passed over. These names are compared with their case, unlike the statement keys.
    for (int32_t i = 0; i < count; ++i)
    {
        const FXParser::Param& p = params[i];
        if (p.Name == nullptr)
            continue;
        if (std::strcmp(p.Name, "ver") == 0)
        {
            model = FloatValue(p);
            continue;
        }
        // Options are read as integers: a float is truncated, and a word that was not resolved
        // counts as 0, which leaves a feature off.
        const uint32_t v = uint32_t(IntValue(p));
        uint32_t bit = 0;
        if (pixel)
        {
            // The light count replaces the part of the key above the low 24 bits and keeps the
            // feature bits below. A feature given as 0 adds no bit but does not remove one set
            // before.
            if (std::strcmp(p.Name, "pointlights") == 0)
                pixelKey = (pixelKey & 0x00FFFFFFu) | ((v & 0xFF) << PSK_POINTLIGHTS_SHIFT);
            else if (FindPixelFeature(p.Name, bit) && v != 0)
                pixelKey |= bit;
            continue;
        }
        // The light, coordinate and projector counts have fields of their own in the vertex key,
        // while "skin" maps 2, 3 or 4 to one flag each and any other number to none.
        if (std::strcmp(p.Name, "pointlights") == 0)
            vertexKey.numPointLights = uint16_t(v);
        else if (std::strcmp(p.Name, "dirlights") == 0)
            vertexKey.numDirLights = uint16_t(v);
        else if (std::strcmp(p.Name, "texcoords") == 0)
            vertexKey.numTexCoords = uint8_t(v);
        else if (std::strcmp(p.Name, "projector") == 0)
            vertexKey.numProjectors = uint8_t(v);
        else if (std::strcmp(p.Name, "skin") == 0)
            vertexKey.flags |= v == 2 ? uint32_t(VSK_SKIN_BONES_2) : v == 3 ? uint32_t(VSK_SKIN_BONES_3) : v == 4 ? uint32_t(VSK_SKIN_BONES_4) : 0u;
        else if (FindVertexFeature(p.Name, bit) && v != 0)
            vertexKey.flags |= bit;
    }
    const int32_t version = int32_t(ModelVersion(model, pixel));
    if (pixel)
        m_Pass->SetPixelShader(file.c_str(), version, &pixelKey);
    else
    {
        // Any point or directional light switches lighting on in the key, so the effect text need
        // not name it as a feature.
        if (vertexKey.numPointLights != 0 || vertexKey.numDirLights != 0)
            vertexKey.flags |= VSK_LIGHTING_ENABLED;
        m_Pass->SetVertexShader(file.c_str(), version, &vertexKey);
    }
}

void Parser::PassConstant(bool pixel, int32_t reg, const FXParser::Param* params, int32_t count)
{
    if (count == 0)
        return;
    // Writes one or more registers from up to four components. Pure numbers become fixed
    // constants, a light reference becomes a light stream, and everything else becomes a dynamic
    // state that is read again at each apply. "count" gives the number of registers and "index" an
    // offset in whole registers into the parameter.
    int32_t repeat = 1;
    int32_t arrayIndex = 0;
    bool anyWord = false;
    // A first walk over all values is needed because "count" and "index" may stand behind the
    // components, and one bare name anywhere rules out the fixed path.
    for (int32_t i = 0; i < count; ++i)
    {
        const FXParser::Param& p = params[i];
        if (p.Name != nullptr && std::strcmp(p.Name, "count") == 0)
            repeat = IntValue(p);
        else if (p.Name != nullptr && std::strcmp(p.Name, "index") == 0)
            arrayIndex = IntValue(p);
        else if (p.Name == nullptr && p.Type == FXParser::VP_NAME)
            anyWord = true;
    }
    // Registers stay within 0..255.
    const bool regInside = reg >= 0 && reg <= 255;
    VESK_ASSERT_TEXT(regInside, "index<=255");
    // Register and count end up in one-byte fields. A negative count passes this test and is dealt
    // with later: the fixed path writes nothing, a light stream is refused, and a dynamic state
    // gets 0.
    const bool countInside = repeat <= 255;
    VESK_ASSERT_TEXT(countInside, "cc<=255");
    if (!regInside || !countInside)
        return;

    if (!anyWord)
    {
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int32_t n = 0;
        for (int32_t i = 0; i < count && n < 4; ++i)
        {
            if (params[i].Name == nullptr)
                v[n++] = FloatValue(params[i]);
        }
        // The same vector goes to every register of the run, which ends at 255: register 254 with
        // count 4 writes 254 and 255 only. Components that were not given stay 0.
        for (int32_t j = 0; j < repeat && reg + j <= 255; ++j)
        {
            if (pixel)
                m_Pass->AddPixelShaderConstant(uint32_t(reg + j), v[0], v[1], v[2], v[3]);
            else
                m_Pass->AddVertexShaderConstant(uint32_t(reg + j), v[0], v[1], v[2], v[3]);
        }
        return;
    }

    // Components: source, handle, component offset and the reference they came from.
    int32_t source[4] = {Pass::DSTATE_PARAM_LITERAL, Pass::DSTATE_PARAM_LITERAL, Pass::DSTATE_PARAM_LITERAL,
                         Pass::DSTATE_PARAM_LITERAL};
    // An unfilled component keeps the literal source with handle 0, and zero bits read back as
    // 0.0.
    uint32_t handle[4] = {0, 0, 0, 0};
    int32_t offset[4] = {0, 0, 0, 0};
    int32_t component[4] = {0, 0, 0, 0};
    int32_t origin[4] = {-1, -1, -1, -1};
    int32_t filled = 0;
    for (int32_t i = 0; i < count && filled < 4; ++i)
    {
        const FXParser::Param& p = params[i];
        if (p.Name != nullptr)
            continue;
        if (IsNumber(p))
        {
            // A number keeps its bits in the handle and its origin at -1, which later rules out a
            // plain copy.
            handle[filled] = FloatBits(FloatValue(p));
            ++filled;
            continue;
        }
        if (p.Type != FXParser::VP_NAME)
            continue;
        ParamRef ref;
        // An unknown name is reported and takes no component, so the values after it move forward.
        if (!ResolveParamRef(p.ValueS, REF_ANY, ref))
        {
            LogError("ShaderParser (%s) -> Unknown constant parameter specified (%s)..", FileName(), p.ValueS);
            continue;
        }
        if (ref.Source == Pass::DSTATE_PARAM_INT)
            LogError("ShaderParser (%s) -> Int not supported for shader constants (%s)..", FileName(), p.ValueS);
        // Without a swizzle a float fills one component and a vector four, cut off when the
        // register is full. For a float "Fade", {Fade, Tint.xyz} fills x from Fade and y, z, w
        // from components 0, 1 and 2 of Tint.
        int32_t components = ref.NumSwizzle;
        if (components == 0)
            components = ref.Source == Pass::DSTATE_PARAM_FLOAT ? 1 : 4;
        for (int32_t c = 0; c < components && filled < 4; ++c)
        {
            source[filled] = ref.Source;
            handle[filled] = ref.Handle;
            component[filled] = ref.NumSwizzle > 0 ? ref.Swizzle[c] : c;
            offset[filled] = component[filled];
            origin[filled] = i;
            ++filled;
        }
    }
    VESK_ASSERT_TEXT(filled > 0, "numUnknown<4");
    if (filled == 0)
        return;

    // Offsets into the parameter's storage.
    for (int32_t c = 0; c < filled; ++c)
    {
        // Offsets count floats, while the index and a built-in's number count registers of four.
        // Material constant number 2 with index 1 and component y gives 1 + 4 + 8 = 13. For an
        // array the handle names the table entry, so only the index is added.
        const int32_t s = source[c];
        if (s == Pass::DSTATE_PARAM_ARRAY || s == Pass::DSTATE_PARAM_MATERIAL || s == Pass::DSTATE_PARAM_OBJECT ||
            IsLightSource(s))
            offset[c] += 4 * arrayIndex;
        if (s == Pass::DSTATE_PARAM_MATERIAL || s == Pass::DSTATE_PARAM_OBJECT || IsLightSource(s))
            offset[c] += 4 * int32_t(handle[c]);
        if (s == Pass::DSTATE_PARAM_MATERIAL || s == Pass::DSTATE_PARAM_OBJECT)
        {
            // Material blocks are addressed as 4 vectors (16 floats) and object blocks as 8 (32
            // floats). An offset outside them drops the whole statement.
            const int32_t vectors = s == Pass::DSTATE_PARAM_MATERIAL ? 4 : 8;
            const int32_t floats = 4 * vectors;
            if (offset[c] < 0 || offset[c] >= floats)
            {
                LogError("ShaderParser (%s) -> Invalid index (%d of %d) for parameter { %s }..", FileName(),
                         offset[c] / 4, vectors, JoinValues(params, count).c_str());
                return;
            }
        }
        // Offsets are stored in 16 bits, so larger ones are refused here and not cut off.
        if (offset[c] < 0 || offset[c] > 0xFFFF)
            return;
    }
    // A plain copy: x, y, z, w of one reference, taken whole.
    bool plain = filled == 4 && origin[0] >= 0 && source[0] != Pass::DSTATE_PARAM_FLOAT &&
                 source[0] != Pass::DSTATE_PARAM_INT && source[0] != Pass::DSTATE_PARAM_LITERAL;
    // "Tint" and "Tint.xyzw" both pass, while "Tint.wzyx" or two names that share the register do
    // not. Only a plain copy can fill several registers, since Pass::ApplyDynamic builds a mixed
    // one component by component and sends a single register.
    for (int32_t c = 0; plain && c < 4; ++c)
        plain = origin[c] == origin[0] && component[c] == c;

    bool light = false;
    for (int32_t c = 0; c < filled; ++c)
        light = light || IsLightSource(source[c]);
    if (light)
    {
        // A stream copies whole registers straight from the light data, so it has no way to
        // reorder or mix components.
        if (!plain)
        {
            LogError("ShaderParser (%s) -> Light constants can't be swizzled { %s } ..", FileName(),
                     JoinValues(params, count).c_str());
            return;
        }
        // The start is a float offset in one byte. A plain copy starts at component 0, so the
        // offset is a multiple of 4, and 252, light 63, is the last one that fits.
        const bool inside = offset[0] < 255 && repeat >= 0;
        VESK_ASSERT_TEXT(inside, "LightStart<255");
        if (!inside)
            return;
        Pass::LightStream l;
        l.Register = uint8_t(reg);
        l.LightCount = uint8_t(repeat);
        l.LightStart = uint8_t(offset[0]);
        // The high four bits hold the light kind and the low bit is 1 for a pixel shader.
        // Pass::GroupLightStreams sorts by both and then keeps only the light kind.
        l.Kind = uint8_t((LightKindOf(source[0]) << 4) | (pixel ? 1 : 0));
        m_Pass->AddLightStream(l);
        return;
    }
    Pass::DynamicState ds;
    ds.Type = pixel ? Pass::DSTATE_PSCONST : Pass::DSTATE_VSCONST;
    ds.Count = uint8_t(repeat > 0 ? repeat : 0);
    ds.Register = uint8_t(reg);
    // Zero marks the plain copy, for which ApplyDynamic uses only the first type, handle and
    // offset. With 1 it reads all four.
    ds.Swizzle = plain ? 0 : 1;
    for (int32_t c = 0; c < 4; ++c)
    {
        ds.ParamType[c] = uint8_t(source[c]);
        ds.Param[c] = handle[c];
        ds.Offset[c] = uint16_t(offset[c]);
    }
    m_Pass->AddDynamicState(ds);
}

} // namespace Shader

} // namespace Vesk
