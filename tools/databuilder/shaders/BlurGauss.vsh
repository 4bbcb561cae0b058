// <version: vs_2_0>
// The Gaussian blur's vertex program. c0 = (-1 / target width, 1 / target height,
// 1 / texture width, 1 / texture height). VERTEX_COLORS_ENABLED selects 9 taps (else 5),
// DEFORM_ENABLED the vertical pass (else horizontal). TEXCOORD0 is the centre; TEXCOORDk holds
// the two taps at distance k, the one on the negative side in xy, the other in zw.
float4 Sizes : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 centre : TEXCOORD0;
    float4 t1 : TEXCOORD1;
    float4 t2 : TEXCOORD2;
#ifdef VERTEX_COLORS_ENABLED
    float4 t3 : TEXCOORD3;
    float4 t4 : TEXCOORD4;
#endif
};

float4 Taps(float2 uv, float2 step, float k)
{
    return float4(uv - step * k, uv + step * k);
}

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    // Texel centres on pixel centres.
    o.position = float4(position.xy + Sizes.xy * position.w, position.zw);
    o.centre = uv;
#ifdef DEFORM_ENABLED
    float2 step = float2(0, Sizes.w);
#else
    float2 step = float2(Sizes.z, 0);
#endif
    o.t1 = Taps(uv, step, 1);
    o.t2 = Taps(uv, step, 2);
#ifdef VERTEX_COLORS_ENABLED
    o.t3 = Taps(uv, step, 3);
    o.t4 = Taps(uv, step, 4);
#endif
    return o;
}
