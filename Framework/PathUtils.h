// Path helpers in the engine's name form: backslash separators, names matched
// without regard to case; absolute names start with one backslash (the host's
// root), as "\home\me\game\". Existence tests and folder creation translate a
// name to the host's form at the edge, matching each component ignoring case.
#pragma once

#include <cstddef>

// The folder of the running executable, absolute, ending in one backslash.
// False when the executable's name cannot be read or the result does not fit
// (it needs at most size - 1 characters).
bool getExecutableDir(char* buffer, size_t size);

// Looks for relative (one leading backslash is skipped) in the executable's
// folder and then in each folder above it, up to the root; true with the full
// name of the first that exists. False when nothing is found or the folder,
// the relative name and the terminator do not fit in size bytes.
bool findRelativePath(const char* relative, char* buffer, size_t size);

// Splits a name into folder (drive and folder, 256 bytes; a folder that is not
// empty and ends in neither separator gets a backslash), bare name and extension
// (with its dot); each output is 256 bytes and may be null. False when the
// drive or folder would fill 255 characters, or the name or extension does not
// fit its buffer.
bool splitPath(const char* path, char* folderOut, char* nameOut, char* extOut);

// Makes the name full (relative to the working folder; at most 260 characters),
// drops its file-name part and creates every missing folder of the rest. True
// when the folders exist afterwards.
bool createDirectoryPath(const char* filePath);

// "%s\nBuild time: %s": the executable's full name and the local time of its
// last change in asctime form (cut to the buffer); the name alone when the time
// cannot be read. False only when the executable's name cannot be read.
bool getBuildInfoText(char* buffer, size_t size);
