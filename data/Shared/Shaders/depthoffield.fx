// The depth-of-field effect, "[SHARED]\SHADERS\DEPTHOFFIELD.FX.PRD", technique
// "DepthOfField". Each pass draws a screen quad whose coordinates the program shifts by
// half a texel of the size it names, so uv is the centre of the texel under each pixel.
//
//   pass 0  scene -> quarter size: the 4 x 4 scene texels from uv on (tcDownSampleOffsets)
//           averaged
//   pass 1  horizontal blur: the nine texels at uv + (HBlurOffsets[i], 0) averaged
//   pass 2  vertical blur: the same along v with VBlurOffsets
//   pass 3  composite into the scene:
//             depth  = gDepthTexture.r: the distance from the eye in world units, as
//                      the standard-material effect writes it into its second output
//             near   = clamp(1 - (depth - fNearA) * fNearB, 0, 1)
//             far    = clamp((depth - fFarA) * fFarB, 0, 1)
//             With fNearA = near A - near B, fNearB = 1 / near B, fFarA = far A - far B
//             and fFarB = 1 / far B (distances in world units): the near blur is full
//             up to near A - near B and gone from near A on; the far blur starts at
//             far A - far B and is full from far A on. 100000 for a reciprocal is a
//             hard edge.
//             focus  = max(near, far) * fBlurAmount
//             r      = the distance of uv from the centre (0.5, 0.5) + (x, -y) of
//                      fRadialCenter, in image widths (v scaled by fRadialAspect = H / W)
//             radial = (r - fRadialA) * fRadialB, 0 up to fRadialA and clamped to 0..1;
//                      an infinite fRadialB is a hard edge at fRadialA (no NaN)
//             c = mix(scene, blur, focus), then mixed by radial * fRadialAmount
//                 towards the blur smeared along the radius (step fRadialStretch) and
//                 towards vRadialColor.rgb by vRadialColor.a
//
// The blur is read between four points around uv (tcBlurOffset). A pixel the frame
// cleared and no standard material drew holds the clear colour's red as its depth.
// The pass's source is always gSceneTexture through the first sampler, whose filter the
// program sets (linear); it names none here.

texture gSceneTexture;
texture gBlurTexture;
texture gDepthTexture;
float fBlurAmount;
float fFarA = 1.0;
float fFarB = 100000.0;
float fNearA = 1.0;
float fNearB = 100000.0;
float fRadialAmount;
float2 fRadialCenter;
float fRadialAspect = 0.75;
float fRadialA;
float fRadialB = 1.0;
float fRadialStretch = 0.02;
float4 vRadialColor;
float tcDownSampleOffsets[32];
float HBlurOffsets[9];
float VBlurOffsets[9];
float2 tcBlurOffset;

sampler sScene {
    Texture = gSceneTexture;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

sampler sBlur {
    Texture = gBlurTexture;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

sampler sDepth {
    Texture = gDepthTexture;
    MinFilter = POINT;
    MagFilter = POINT;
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

glsl fsDownSample {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 c = vec4(0.0);
        for (int i = 0; i < 16; ++i)
            c += texture(sScene, uv + vec2(tcDownSampleOffsets[2 * i], tcDownSampleOffsets[2 * i + 1]));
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
            c += texture(sScene, uv + vec2(HBlurOffsets[i], 0.0));
        colour = c / 9.0;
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
            c += texture(sScene, uv + vec2(0.0, VBlurOffsets[i]));
        colour = c / 9.0;
        d3dAlphaTest(colour.a);
    }
}

glsl fsComposite {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 scene = texture(sScene, uv);
        vec3 blur = 0.25 * (texture(sBlur, uv + vec2(-tcBlurOffset.x, -tcBlurOffset.y)).rgb +
                            texture(sBlur, uv + vec2(tcBlurOffset.x, -tcBlurOffset.y)).rgb +
                            texture(sBlur, uv + vec2(-tcBlurOffset.x, tcBlurOffset.y)).rgb +
                            texture(sBlur, uv + vec2(tcBlurOffset.x, tcBlurOffset.y)).rgb);

        float depth = texture(sDepth, uv).r;
        float nearBlur = clamp(1.0 - (depth - fNearA) * fNearB, 0.0, 1.0);
        float farBlur = clamp((depth - fFarA) * fFarB, 0.0, 1.0);
        float focus = clamp(max(nearBlur, farBlur) * fBlurAmount, 0.0, 1.0);

        vec2 d = uv - (vec2(0.5) + vec2(fRadialCenter.x, -fRadialCenter.y));
        float r = length(vec2(d.x, d.y * fRadialAspect));
        float t = r - fRadialA;
        float radial = t > 0.0 ? clamp(t * fRadialB, 0.0, 1.0) : 0.0;
        float amount = clamp(radial * fRadialAmount, 0.0, 1.0);

        vec3 smeared = vec3(0.0);
        for (int k = 0; k < 8; ++k)
            smeared += texture(sBlur, uv - d * fRadialStretch * float(k)).rgb;
        smeared *= 0.125;

        vec3 c = mix(scene.rgb, blur, focus);
        c = mix(c, smeared, amount);
        c = mix(c, vRadialColor.rgb, amount * clamp(vRadialColor.a, 0.0, 1.0));
        colour = vec4(c, scene.a);
        d3dAlphaTest(colour.a);
    }
}

technique DepthOfField {
    pass DownSample { vertex = vsQuad; fragment = fsDownSample; }
    pass BlurH { vertex = vsQuad; fragment = fsBlurH; }
    pass BlurV { vertex = vsQuad; fragment = fsBlurV; }
    pass Composite { vertex = vsQuad; fragment = fsComposite; }
}
