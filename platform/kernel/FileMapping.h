// Shared memory: mappings backed by no file, zero-filled, unnamed or named
// between the processes of one user. A view keeps its mapping alive after
// the mapping's handle is closed.
#pragma once

#include "platform/kernel/Handle.h"

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t FILE_MAP_WRITE = 0x0002;
constexpr uint32_t FILE_MAP_READ = 0x0004;
constexpr uint32_t FILE_MAP_ALL_ACCESS = 0x000F001F;

// size > 0 bytes, else ERROR_INVALID_PARAMETER. An existing mapping of that
// name is opened with its own size (ERROR_ALREADY_EXISTS); other name rules
// as for createMutex.
Handle createFileMapping(uint64_t size, const char* name);
// access: FILE_MAP_READ, FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS.
Handle openFileMapping(uint32_t access, const char* name);
// The mapping's size in bytes; 0 for a handle that is not a mapping.
uint64_t fileMappingSize(Handle mapping);

// Maps bytes from offset (a multiple of the page size); bytes 0 = to the
// end. Writing needs FILE_MAP_WRITE on a handle opened for writing.
void* mapViewOfFile(Handle mapping, uint32_t access, uint64_t offset, size_t bytes);
bool unmapViewOfFile(const void* view);

} // namespace platform
