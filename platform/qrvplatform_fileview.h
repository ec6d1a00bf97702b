// Shared views of files: a file's bytes mapped into memory (MAP_SHARED),
// so that reading and writing them takes no system call.
//
// A view is the same page cache that pread and pwrite reach, in this
// process and every other: what is stored through a view is what another
// descriptor of the file reads at once, and what another descriptor writes
// shows in the view at once. Syncing the descriptor (fsync) writes what was
// stored through the view as well.
//
// A view may reach past the file's end (it is made larger than the file so
// that appends do not need a new one). Touching a page that lies wholly
// past the end would raise SIGBUS, and so would any page after another
// process shortened the file. The copies below never let that signal reach
// the program: a process-wide handler, installed with the first view and
// chaining to whatever handler was there before for every other fault,
// backs such a page with private zeros and marks the copy as failed. A
// failed copy's bytes mean nothing; the view is marked broken (the zero
// pages stand in for the file's from then on), refuses every later copy
// and is to be unmapped.
//
// Every function that can fail returns 0 or an errno value.
#pragma once

#include <cstdint>

#include "platform/qrvplatform_file.h"

namespace qrv::platform {

struct FileView {
  uint8_t* Base = nullptr;
  int64_t Length = 0;
  bool Writable = false;
  // A copy met a page without file bytes.
  bool Broken = false;
};

// Maps the first Length bytes (rounded up to whole pages) of the file,
// for writing as well when Writable (the descriptor must allow it).
int MapFileView(FileHandle Handle, int64_t Length, bool Writable, FileView& View);
// Unmaps the view and empties it; nothing for an empty one.
int UnmapFileView(FileView& View);

// Copy Count bytes at Offset out of / into the view. False when the range
// lies outside the view, the view is broken, or a page of the range is no
// longer backed by the file (which breaks the view); the bytes copied are
// then not to be used (see above). Writing needs a writable view.
bool ReadFromView(FileView& View, int64_t Offset, void* Buffer, int64_t Count);
bool WriteToView(FileView& View, int64_t Offset, const void* Buffer, int64_t Count);
// Whether the Count bytes at Offset equal Expected, read in place (no copy)
// with the same guard and ordering as ReadFromView. False as well when
// ReadFromView would fail, and then the view is broken the same way.
bool ViewBytesEqual(FileView& View, int64_t Offset, const void* Expected, int64_t Count);

}  // namespace qrv::platform
