// D3DX shader services: the shader assembler, constant tables and the HLSL entry point.
#pragma once

#include "Platform/d3dx/D3DXImage.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>
#include <string>
#include <vector>

// A block of bytes handed out by D3DX (code, error text, constant tables).
class ID3DXBuffer : public IUnknown
{
public:
    explicit ID3DXBuffer(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    void* GetBufferPointer() { return m_Bytes.empty() ? nullptr : m_Bytes.data(); }
    uint32_t GetBufferSize() const { return uint32_t(m_Bytes.size()); }

private:
    std::vector<uint8_t> m_Bytes;
};

// Creates a buffer holding a copy of `size` bytes (a null pointer gives zeros).
ID3DXBuffer* D3DXCreateBufferFrom(const void* data, size_t size);

enum D3DXINCLUDE_TYPE : uint32_t
{
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
};

// The caller's include handler: opens an #include by name and closes what it opened.
class ID3DXInclude
{
public:
    virtual ~ID3DXInclude() = default;
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* fileName, const void* parentData,
                         const void** data, uint32_t* bytes) = 0;
    virtual HRESULT Close(const void* data) = 0;
};

struct D3DXMACRO
{
    const char* Name;
    const char* Definition;
};

using D3DXHANDLE = const char*;

enum D3DXREGISTER_SET : uint32_t
{
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

// Classes and types of constants in a constant table. The values are this layer's own (no
// stored data depends on them beyond the layer's compiled programs).
enum D3DXPARAMETER_CLASS : uint16_t
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : uint16_t
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
};

// The HLSL compiler's version: programs compiled by another version may differ, so the
// graphics adapter reports it as its driver version and shader caches keyed on that are made
// anew when it changes.
inline constexpr uint32_t kVeskHlslCompilerVersion = 1;
inline constexpr const char* kVeskHlslCompilerVersionText = "1";

struct D3DXCONSTANTTABLE_DESC
{
    const char* Creator;
    uint32_t Version;
    uint32_t Constants;
};

struct D3DXCONSTANT_DESC
{
    const char* Name;
    D3DXREGISTER_SET RegisterSet;
    uint32_t RegisterIndex;
    uint32_t RegisterCount;
    uint32_t Class, Type, Rows, Columns, Elements, StructMembers, Bytes;
    const void* DefaultValue;
};

// The constants a compiled program declares, read from the constant-table comment block of
// its code ('CTAB'). Assembled programs carry none and give an empty table.
class ID3DXConstantTable : public IUnknown
{
public:
    struct Constant
    {
        std::string name;
        D3DXREGISTER_SET set = D3DXRS_FLOAT4;
        uint32_t index = 0, count = 0;
        uint32_t cls = 0, type = 0, rows = 0, columns = 0, elements = 0, members = 0;
    };
    ID3DXConstantTable(std::vector<uint8_t> blob, std::string creator, uint32_t version,
                       std::vector<Constant> constants);

    void* GetBufferPointer() { return m_Blob.empty() ? nullptr : m_Blob.data(); }
    uint32_t GetBufferSize() const { return uint32_t(m_Blob.size()); }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) const;
    // Top-level constants only: `parent` must be null.
    D3DXHANDLE GetConstant(D3DXHANDLE parent, uint32_t index) const;
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) const;
    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, uint32_t* count) const;
    // Register index of a top-level constant, or 0xFFFF when the table has none of that name.
    uint32_t RegisterOf(const char* name) const;

private:
    const Constant* Find(D3DXHANDLE handle) const;
    std::vector<uint8_t> m_Blob;
    std::string m_Creator;
    uint32_t m_Version;
    std::vector<Constant> m_Constants;
};

// Assembles shader assembly text of vs_1_1 to vs_3_0 and ps_1_1 to ps_3_0. The error buffer
// holds one line per problem: "<line>: error: <text>" (with "(<file>)" after the line number
// for text from an include).
HRESULT D3DXAssembleShader(const char* src, uint32_t srcLength, const D3DXMACRO* defines,
                           ID3DXInclude* include, uint32_t flags, ID3DXBuffer** shader, ID3DXBuffer** errors);

// Compiles the HLSL of the system's own shader files: `functionName` is the entry point and
// `profile` one of vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_2_a, ps_3_0. The code carries a constant
// table with the uniforms it reads. Problems are reported as the assembler reports them, one
// line each, and give no code. Flags are not used.
HRESULT D3DXCompileShader(const char* src, uint32_t srcLength, const D3DXMACRO* defines,
                          ID3DXInclude* include, const char* functionName, const char* profile,
                          uint32_t flags, ID3DXBuffer** shader, ID3DXBuffer** errors,
                          ID3DXConstantTable** constantTable);

HRESULT D3DXGetShaderConstantTable(const uint32_t* function, ID3DXConstantTable** table);

// Size in bytes of a token stream up to and including its end token (0 when it has none).
uint32_t D3DXGetShaderSize(const uint32_t* function);
uint32_t D3DXGetShaderVersion(const uint32_t* function);
