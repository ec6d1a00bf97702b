// Dynamic libraries: the only code that opens, looks into and closes a
// shared object. A library opens with every symbol bound at once
// (RTLD_NOW), so a library that names a missing symbol fails to open
// rather than later in the middle of a call, and keeps its symbols to
// itself (RTLD_LOCAL), so two libraries exporting the same entry points
// never see each other's.
//
// Failures are answers, not exceptions: the caller decides which engine
// error a missing library or entry point becomes. Each failing call hands
// back the loader's own text for it (at most 256 characters).
#pragma once

#include <cstdint>
#include <string>

namespace qrv::platform {

// Handle of an open library; 0 stands for none.
using TLibraryHandle = intptr_t;

// Loader texts are cut to this many characters.
inline constexpr size_t LibraryErrorTextLimit = 256;

// Opens the library at FileName (UTF-8). Each successful open counts one
// reference the matching CloseLibrary gives back. 0 with Error set when
// the file is missing or is not a library this process can load.
TLibraryHandle OpenLibrary(const std::string& FileName, std::u16string& Error);

// The address of the exported symbol Name; nullptr with Error set when
// the library exports no such symbol (or Library is 0).
void* LibrarySymbol(TLibraryHandle Library, const char* Name, std::u16string& Error);

// Gives back one reference; the library leaves the process with its last
// one. False with Error set when the loader refuses (Library 0 is refused).
bool CloseLibrary(TLibraryHandle Library, std::u16string& Error);

}  // namespace qrv::platform
