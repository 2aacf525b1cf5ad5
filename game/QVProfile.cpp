/*
 * Gives a profile image its starting values and moves positions, transforms and the level path in
 * and out of it by offset. A full reset builds on the progress reset, which goes through the
 * range-checked setters; numbers wider than a byte end in the header's word accessors, where the
 * byte order is settled. Unset positions and a missing active quest are not zero, so clearing the
 * bytes alone does not make a fresh profile.
 */
#include "game/QVProfile.h"

#include <cstdio>

QVProfile::QVProfile() : bytes_{}
{
    setActiveQuest(-1);
}

void QVProfile::resetProgress(const char* firstLevel)
{
    // Both blocks go in one clear, from 0x10 up to 0x18f0, so the empty flag before them and the
    // options after them survive. It has to come first: the steps below write -1 and -10000 where
    // zero would mean quest 0 and a real position at the origin.
    std::memset(bytes_ + kCollectibles, 0, kCollectiblesSize + kProgressSize);
    char path[kLevelPathSize];
    const int length = std::snprintf(path, sizeof path, "\\Levels\\%s.lvl.prd", firstLevel ? firstLevel : "");
    // snprintf returns the length the whole path needs, so 128 or more marks a cut path.
    if (length > 0 && length < int(sizeof path))
        setLevelPath(path);
    setActiveQuest(-1);
    for (int level = 0; level < kLevelCount; ++level) {
        for (int marker = 0; marker < kMarkersPerLevel; ++marker)
            setMapMarker(level, marker, Point3(kUnsetPosition, kUnsetPosition, kUnsetPosition));
    }
    for (int ingot = 0; ingot < kIngotCount; ++ingot)
        setIngotPosition(ingot, Point3(kUnsetPosition, kUnsetPosition, kUnsetPosition));
}

void QVProfile::reset(const char* firstLevel)
{
    std::memset(bytes_, 0, kSize);
    resetProgress(firstLevel);
    setDefaultOptions();
    setEmpty(false);
}

void QVProfile::setDefaultOptions()
{
    for (uint32_t offset = kSoundVolume; offset <= kGamma; offset += 4)
        setReal(offset, 1.0f);
    setByte(kRumble, 1);
    setByte(kSubtitles, 1);
    setByte(kInvertX, 0);
    setByte(kInvertY, 0);
}

Point3 QVProfile::position(uint32_t offset) const
{
    return Point3(real(offset), real(offset + 4), real(offset + 8));
}

// The fourth float is left as it is: zero in every profile the game makes.
void QVProfile::setPosition(uint32_t offset, const Point3& position)
{
    setReal(offset, position.x);
    setReal(offset + 4, position.y);
    setReal(offset + 8, position.z);
}

Point3 QVProfile::mapMarker(int level, int marker) const
{
    if (level < 0 || level >= kLevelCount || marker < 0 || marker >= kMarkersPerLevel)
        return Point3(kUnsetPosition, kUnsetPosition, kUnsetPosition);
    // Level 2, marker 1 is slot 7, 112 bytes into the block, at 0x3e0.
    return position(kMapMarkers + uint32_t(3 * level + marker) * 16);
}

void QVProfile::setMapMarker(int level, int marker, const Point3& at)
{
    if (level >= 0 && level < kLevelCount && marker >= 0 && marker < kMarkersPerLevel)
        setPosition(kMapMarkers + uint32_t(3 * level + marker) * 16, at);
}

Point3 QVProfile::ingotPosition(int ingot) const
{
    if (ingot < 0 || ingot >= kIngotCount)
        return Point3(kUnsetPosition, kUnsetPosition, kUnsetPosition);
    return position(kIngotPositions + uint32_t(ingot) * 16);
}

void QVProfile::setIngotPosition(int ingot, const Point3& at)
{
    if (ingot >= 0 && ingot < kIngotCount)
        setPosition(kIngotPositions + uint32_t(ingot) * 16, at);
}

XForm3 QVProfile::checkpointTransform() const
{
    XForm3 transform;
    for (int r = 0; r < 4; ++r) {
        const uint32_t at = kCheckpointTransform + uint32_t(r) * 16;
        transform.row[r].set(real(at), real(at + 4), real(at + 8));
        // The call above takes three values, so the row's fourth float is carried on its own.
        transform.row[r].w = real(at + 12);
    }
    return transform;
}

void QVProfile::setCheckpointTransform(const XForm3& transform)
{
    for (int r = 0; r < 4; ++r) {
        const uint32_t at = kCheckpointTransform + uint32_t(r) * 16;
        setReal(at, transform.row[r].x);
        setReal(at + 4, transform.row[r].y);
        setReal(at + 8, transform.row[r].z);
        setReal(at + 12, transform.row[r].w);
    }
}

bool QVProfile::setLevelPath(const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= kLevelPathSize)
        return false;
    // Clearing the whole field keeps a shorter path from ending in the tail of a longer one, and
    // leaves the closing zero.
    std::memset(bytes_ + kLevelPath, 0, kLevelPathSize);
    if (length)
        std::memcpy(bytes_ + kLevelPath, path, length);
    return true;
}
