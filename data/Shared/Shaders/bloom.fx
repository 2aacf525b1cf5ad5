// The bloom effect, "[SHARED]\SHADERS\BLOOM.FX.PRD", technique "Bloom". Each pass draws
// a screen quad whose coordinates the program shifts by half a texel of the size it
// names, so uv is the centre of the texel under each pixel.
//
//   pass 0  bright pass, scene -> half size: the four scene texels under the half texel
//           (tcBrightPassOffsets) averaged to c; b = mix(max(c.r, c.g, c.b), luminance
//           of c, fLuminanceMix); c * clamp((b - t) / (1 - t), 0, 1),
//           t = fBrightPassThreshold
//   pass 1  half -> eighth: the 4 x 4 half texels under the eighth texel
//           (tcDownSampleOffsets) averaged
//   pass 2  horizontal blur: sum of HBloomWeights[i] x texel at uv + (HBloomOffsets[i], 0)
//   pass 3  vertical blur: the same with VBloomWeights and VBloomOffsets along v
//   pass 4  composite: scene + fIntensity x bloom, the bloom read between four eighth
//           texels around uv (tcBloomTexelSize) for a smoother edge; alpha of the scene
//
// The pass's source is always gSceneTexture through the first sampler, whose filter the
// program sets (linear); it names none here.

texture gSceneTexture;
texture gBloomTexture;
float fBrightPassThreshold = 1.0;
float fIntensity = 0.5;
float fLuminanceMix = 1.0;
float HBloomWeights[9];
float VBloomWeights[9];
float HBloomOffsets[9];
float VBloomOffsets[9];
float4 tcBrightPassOffsets[4];
float4 tcDownSampleOffsets[16];
float2 tcBloomTexelSize;

sampler sScene {
    Texture = gSceneTexture;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

sampler sBloom {
    Texture = gBloomTexture;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

glsl vsQuad {
    out vec2 uv;
    void main()
    {
        uv = d3d_TexCoord0.xy;
        gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0));
    }
}

glsl fsBrightPass {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 c = vec4(0.0);
        for (int i = 0; i < 4; ++i)
            c += texture(sScene, uv + tcBrightPassOffsets[i].xy);
        c *= 0.25;
        float luminance = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        float b = mix(max(c.r, max(c.g, c.b)), luminance, fLuminanceMix);
        float t = fBrightPassThreshold;
        float keep = clamp((b - t) / max(1.0 - t, 1e-5), 0.0, 1.0);
        colour = vec4(c.rgb * keep, 1.0);
        d3dAlphaTest(colour.a);
    }
}

glsl fsDownSample {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 c = vec4(0.0);
        for (int i = 0; i < 16; ++i)
            c += texture(sScene, uv + tcDownSampleOffsets[i].xy);
        colour = c / 16.0;
        d3dAlphaTest(colour.a);
    }
}

glsl fsBlurH {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 c = vec4(0.0);
        for (int i = 0; i < 9; ++i)
            c += HBloomWeights[i] * texture(sScene, uv + vec2(HBloomOffsets[i], 0.0));
        colour = c;
        d3dAlphaTest(colour.a);
    }
}

glsl fsBlurV {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 c = vec4(0.0);
        for (int i = 0; i < 9; ++i)
            c += VBloomWeights[i] * texture(sScene, uv + vec2(0.0, VBloomOffsets[i]));
        colour = c;
        d3dAlphaTest(colour.a);
    }
}

glsl fsComposite {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec2 d = 0.5 * tcBloomTexelSize;
        vec3 bloom = 0.25 * (texture(sBloom, uv + vec2(-d.x, -d.y)).rgb + texture(sBloom, uv + vec2(d.x, -d.y)).rgb +
                             texture(sBloom, uv + vec2(-d.x, d.y)).rgb + texture(sBloom, uv + vec2(d.x, d.y)).rgb);
        vec4 scene = texture(sScene, uv);
        colour = vec4(clamp(scene.rgb + fIntensity * bloom, 0.0, 1.0), scene.a);
        d3dAlphaTest(colour.a);
    }
}

technique Bloom {
    pass BrightPass { vertex = vsQuad; fragment = fsBrightPass; }
    pass DownSample { vertex = vsQuad; fragment = fsDownSample; }
    pass BlurH { vertex = vsQuad; fragment = fsBlurH; }
    pass BlurV { vertex = vsQuad; fragment = fsBlurV; }
    pass Composite { vertex = vsQuad; fragment = fsComposite; }
}
