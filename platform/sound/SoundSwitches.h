// Inside the sound stand-in, apart from its interface (Sound.h): where the mix goes and
// where streams refill, and a failure the next init answers. The game never sets them;
// tests, benches and fuzz targets do, through tests/support/SoundTestRig.h.
#pragma once

namespace sound {

// Where the mix goes, chosen before create: the default device when one opens (else a
// loopback device rendered by update); NoDevice as though none existed (no driver is
// listed, update renders the loopback device silently); CallerRenders a loopback device
// (48 kHz stereo float, HRTF off) that update leaves to renderOutput.
enum class OutputMode { Default, NoDevice, CallerRenders };
void setOutputMode(OutputMode mode);
// Streams refill in update instead of on the stream thread (a stream the caller lets run
// dry then starves for one update). Set before create.
void setRefillInUpdate(bool inUpdate);
// Mixes `frames` frames of the loopback output into interleaved stereo floats.
bool renderOutput(float* samples, int frames);
// Makes the next init answer `error` (kErrOutputCreateBuffer: the low-level retry
// answers `retryError`); kOk clears it.
void failNextInit(int error, int retryError);

} // namespace sound
