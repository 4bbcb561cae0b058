// <version: vs_2_0>
// The radial blur's quad: the texture coordinate and its offset from the blur's centre (c0.xy).
float4 Center : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 toCenter : TEXCOORD1;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position;
    o.uv = uv;
    o.toCenter = Center.xy - uv;
    return o;
}
