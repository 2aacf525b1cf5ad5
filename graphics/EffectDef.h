// Effect definitions: the loaded, shared description of one particle emitter, read from a
// "WispenFile" image (files ".emf") and used by every effect instance that plays it.
//
// The image is the record itself: little-endian, no magic, no version. Strings are their
// bytes and a NUL, padded so that the next item starts at the string's start plus
// (length + 4) rounded down to a multiple of 4. Items in order:
//   0x000 the four flag words; 0x010 EmitterParams (144 bytes); 0x0A0 renderStateFlags,
//   alphaTestValue, zBias, stripTextureSpan; 0x0B0 textureName, the second name, meshName;
//   EffectMotionBlock (132 bytes: spread, size fades, colour block, flicker, wiggle, child
//   rate and limits); childEffectName; EffectEmissionBlock (24 bytes); soundEvent;
//   EffectSpinBlock (120 bytes: spin, 36 reserved bytes, emitterMatrix); six SubEffectSets;
//   27 EffectCurves; EffectShapeBlock (36 bytes). Bytes after the last item are ignored.
//
// Read-only once loaded except for four run-time writes, which every instance of the
// definition shares: EmitterParams::lodCounter, each SubEffectRef::cachedId, the child
// effect's cachedChildId, and a strip height below 0.1 raised to 0.25. They are mutable
// so that instances holding the definition as const can make them.
#pragma once

#include "Framework/BundleFormat.h"
#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceRefArray.h"
#include "Framework/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The scalar emitter parameters, image bytes 0x010-0x09F, copied as they are.
struct EmitterParams {
    uint32_t startColour;         // ARGB
    uint8_t startColourJitter[4]; // blue, green, red, alpha half-ranges
    float spawnOffset[3];
    float positionJitter[3];
    float cursorStep[3];
    float cursorStepJitter[3];
    float acceleration[3];
    float velocity[3];
    float velocityJitter[3];
    float rate;                   // particles per time unit
    float width;
    mutable float height;         // run-time write: strips by distance raise it to 0.25
    float widthJitter;
    float heightJitter;
    float reserved70[2];
    int16_t duration;
    int16_t durationJitter;
    int16_t lifetime;
    int16_t lifetimeJitter;
    int16_t timeScale;            // percent
    int16_t startDelay;
    int8_t damping;               // percent of velocity lost per time unit
    uint8_t wiggleWave;           // 0 sine, 1 sawtooth, 2 triangle, 3 square
    uint16_t maxParticles;
    uint16_t reserved88;
    uint8_t drawKind;             // 0 camera-facing quads, 1 oriented quads, 2 strips, 3 container, 4 meshes
    uint8_t shape;                // 0-9
    uint8_t reserved8C;
    mutable uint8_t lodCounter;   // run-time write: wraps
    uint8_t burstCount;           // 0 acts as 1
    uint8_t stripLength;          // 0: one strip

    void setDefaults();
};
static_assert(sizeof(EmitterParams) == 144);

// The end colour, its jitter and the three colour windows (36 bytes).
struct EffectColourBlock {
    uint32_t endColour;           // ARGB
    uint8_t endColourJitter[4];   // blue, green, red, alpha half-ranges
    int16_t colourWindow[4];      // ramp-down start, end; ramp-up start, end
    int16_t alphaWindow[4];       // ramp-down start, end; ramp-up start, end
    int16_t visibilityWindow[4];  // ramp-up start, end; ramp-down start, end
    uint8_t reserved[4];
};
static_assert(sizeof(EffectColourBlock) == 36);

// The items between meshName and childEffectName (132 bytes).
struct EffectMotionBlock {
    float azimuthSpread;          // degrees, full width
    float polarSpread;
    float speedJitter;
    int16_t sizeFadeIn;
    int16_t sizeFadeOut;
    int16_t sizeFadeInJitter;
    int16_t sizeFadeOutJitter;
    EffectColourBlock colour;
    float flickerAmplitude;
    float flickerSpeed;           // radians per time unit
    float flickerSpeedJitter;
    float wiggleAmplitude[3];
    float wiggleAmplitudeJitter[3];
    float wiggleSpeed[3];
    float wiggleSpeedJitter[3];
    float childRate;
    int16_t childMaxPerHost;
    int16_t childWindowEnd;
    int16_t childStartAge;
    int16_t childCount;
    int16_t childReserved[2];
};
static_assert(sizeof(EffectMotionBlock) == 132);

// The items between childEffectName and soundEvent (24 bytes).
struct EffectEmissionBlock {
    float unused[2];
    float offsetJitterX;
    float offsetJitterY;
    int16_t lifeShrinkWindow;
    int16_t emissionFadeIn;
    int16_t emissionFadeOut;
    uint8_t zero[2];
};
static_assert(sizeof(EffectEmissionBlock) == 24);

// The items between soundEvent and the sub-effect sets (120 bytes).
struct EffectSpinBlock {
    // Angles in units of 2 pi / 65535 radians, wrapping at 65536.
    static constexpr float kRadiansPerUnit = 6.28318530718f / 65535.0f;

    int16_t spin[3];              // angle change per time unit
    int16_t spinJitter[3];
    int16_t initialAngle[3];
    int16_t reserved;
    float reservedPoints[9];
    float emitterMatrix[16];      // row-major
};
static_assert(sizeof(EffectSpinBlock) == 120);

// The last item (36 bytes): ring, sphere, box and row-fan shape options.
struct EffectShapeBlock {
    float shapeRadius;
    uint8_t spinFromAngle;
    uint8_t negativeRadiusFlag;
    uint8_t radiusFromOffset;
    uint8_t reserved1;
    float shapeExtent[3];
    uint8_t killOutside;
    uint8_t reserved2[3];
    float rowAngle;
    float rowHeight;
    uint8_t rowSpin;
    uint8_t reserved3[3];
};
static_assert(sizeof(EffectShapeBlock) == 36);

struct SubEffectRef {
    Point3 offset;
    String name;
    mutable ResourceId cachedId = kInvalidResourceId;  // run-time write
};

// Sub-effect lists with a level-of-detail choice; only set 2 of a definition is used, and
// the number of its sub-effects is always list 0's count.
struct SubEffectSet {
    static constexpr int kListCount = 6;
    int32_t mode = 0;
    uint32_t threshold1 = 0;      // integer (modes 1, 5) or float bits (modes 2, 3, 6, 7)
    uint32_t threshold2 = 0;
    std::vector<SubEffectRef> lists[kListCount];
};

struct CurveKey {
    int32_t time;
    float value;
};

struct EffectCurve {
    std::vector<CurveKey> keys;   // ascending time as written; not checked
};

struct EffectDefData {
    static constexpr int kSetCount = 6;
    static constexpr int kUsedSet = 2;
    static constexpr int kCurveCount = 27;
    // Smallest image records, for checking counts against the bytes left.
    static constexpr uint64_t kMinSubEffectRefSize = 16;
    static constexpr uint64_t kCurveKeySize = 8;

    uint32_t emitterFlags;
    uint32_t motionFlags;
    uint32_t emissionFlags;       // 0x1: looping
    uint32_t spaceFlags;
    EmitterParams params;
    uint32_t renderStateFlags;    // ORed into the particle material's state flags
    float alphaTestValue;         // applied only with ATest in renderStateFlags
    float zBias;
    uint32_t stripTextureSpan;
    String textureName;
    String secondName;            // kept; nothing uses it
    String meshName;
    EffectMotionBlock motion;
    String childEffectName;
    mutable ResourceId cachedChildId = kInvalidResourceId;  // run-time write
    EffectEmissionBlock emission;
    String soundEvent;
    EffectSpinBlock spin;
    SubEffectSet subEffectSets[kSetCount];
    EffectCurve curves[kCurveCount];
    EffectShapeBlock shape;
    // No bounce block (restitution, its jitter, loss factor, counter modulus): the image
    // has none and it would always be 0, so particles that hit the plane stop.

    EffectDefData() { setDefaults(); }
    void setDefaults();
    // Fills the record in image order from `size` bytes. False for an image that ends
    // inside an item, a string that is not terminated with its padding inside the image,
    // or a count below 0 or larger than the bytes left could hold; the record is then
    // partly read and must not be used.
    bool read(const uint8_t* data, size_t size);

    const SubEffectSet& usedSubEffects() const { return subEffectSets[kUsedSet]; }
    // The text after the last '|' of soundEvent, or all of it.
    const char* soundEventName() const;
};

class EffectDef : public ResourceBase {
public:
    EffectDefData data;
    ResourceRef material;         // quads and strips only (draw kinds other than 3 and 4)
    ResourceRef texture;          // textureName's texture, when it was found
    ResourceRef mesh;             // meshName's mesh, draw kind 4 only
    ResourceRefArray dependencies;

    EffectDef() = default;
    // Dependencies first (from the last), then mesh, texture and material.
    ~EffectDef() override;

    ResourceType* getType() const override;
    // Holds every dependency the bundle lists for this definition that is already loaded.
    void onLoaded() override;

    // Reads the image and prepares; false for an image that does not read.
    bool load(const uint8_t* data, size_t size);
    // The material unless the draw kind is 3 or 4; the mesh for draw kind 4.
    void prepare();
    // A private standard material: vertex-coloured, textured with textureName's texture
    // when it names one that loads; renderStateFlags ORed into its state flags and mask,
    // alphaTestValue under ATest, zBias always.
    void createMaterial();
    // meshName's mesh, blocking; a name not found or naming something that is no mesh
    // leaves the reference empty.
    void loadMesh();
};

// The definition a reference holds, or null when it holds none or something else.
const EffectDef* asEffectDef(const ResourceRef& ref);
