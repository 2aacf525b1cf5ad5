// Left-right mirroring of a skeleton's poses: the character data's table of which bones
// exchange poses with a partner and which mirror onto themselves, each by an axis mode that
// names the components negated (0: rotation x and y, position z; 1: rotation x and z,
// position y; 2: rotation y and z, position x; any other: none), optionally in the frame
// of a reference rotation.
#pragma once

#include "Framework/Quat.h"

#include <cstdint>
#include <span>

// A bone exchanged with its partner.
struct ChMirrorRecord {
    int32_t axisMode = 0;
    Quat reference;
    uint8_t flags = 0;  // 0x01 mirror in the frame of the reference rotation
};

// A bone mirrored onto itself.
struct ChMirrorSelfRecord {
    Quat reference;
    int32_t axisMode = 0;
    uint8_t flags = 0;  // 0x01 as above

    // Negates the components the axis mode names.
    void mirrorPlain(QuatXForm& pose) const;
    // mirrorPlain, in the reference rotation's frame with flag 0x01.
    void mirror(QuatXForm& pose) const;
};

// The bones of the skeleton that mirroring covers, each with its partner and records.
class ChMirrorTable {
public:
    int getCoveredCount() const { return int(partners_.size()); }
    // 32-bit words of the done bitmap that mirrorPose needs.
    int getBitmapWords() const { return (getCoveredCount() + 31) / 32; }
    // -1 for none or a bone the table does not cover.
    int getPartner(int bone) const { return covers(bone) ? partners_[size_t(bone)] : -1; }
    const ChMirrorRecord* getMirrorRecord(int bone) const { return covers(bone) ? records_[size_t(bone)] : nullptr; }
    const ChMirrorSelfRecord* getSelfRecord(int bone) const
    {
        return covers(bone) ? selfRecords_[size_t(bone)] : nullptr;
    }

    // Mirrors the listed bones' poses: in place where a bone has its own record, else
    // exchanged with the partner (which is written even when not listed), each pair once.
    // done is scratch of getBitmapWords() words; poses hold every bone the table covers.
    void mirrorPose(int count, const int16_t* bones, QuatXForm* poses, uint32_t* done) const;
    // The root motion's x translation and its rotation's z negated.
    static void mirrorRoot(QuatXForm& root);

private:
    friend class ChDataDecoder;

    bool covers(int bone) const { return bone >= 0 && bone < int(partners_.size()); }

    std::span<const int16_t> partners_;
    std::span<const ChMirrorRecord* const> records_;
    std::span<const ChMirrorSelfRecord* const> selfRecords_;
};
