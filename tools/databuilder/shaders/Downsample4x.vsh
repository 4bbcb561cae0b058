// <version: vs_2_0>
// Downsampling by four: c0 = (-1 / target width, 1 / target height, 1 / source width,
// 1 / source height). Four bilinear taps between the source texels cover a 4x4 block.
float4 Sizes : register(c0);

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
    o.position = float4(position.xy + Sizes.xy * position.w, position.zw);
    float2 texel = Sizes.zw;
    o.uv0 = uv + texel * float2(-1, -1);
    o.uv1 = uv + texel * float2(1, -1);
    o.uv2 = uv + texel * float2(-1, 1);
    o.uv3 = uv + texel * float2(1, 1);
    return o;
}
