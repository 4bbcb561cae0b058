// <version: vs_2_0>
// The offset blur's vertex program: the full-screen quad with four texture coordinate sets,
// each shifted by one of the offsets in c0 to c3.
float4 Offsets[4] : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float2 uv2 : TEXCOORD2;
    float2 uv3 : TEXCOORD3;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position;
    o.uv0 = uv + Offsets[0].xy;
    o.uv1 = uv + Offsets[1].xy;
    o.uv2 = uv + Offsets[2].xy;
    o.uv3 = uv + Offsets[3].xy;
    return o;
}
