/*
 * Checks the path string helpers on UTF-16 text, where "/" is the only separator. The cases cover
 * relative versus absolute paths, splitting into directory, name and extension, removing, changing
 * and replacing extensions, adding or dropping one trailing separator, and joining a folder to a
 * name. Each check walks a case table and prints the path through Utf8 when it fails.
 */
#include "foundation/qrvpath.h"

#include <gtest/gtest.h>

#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

TEST(PathTest, RelativeAndAbsolute) {
  const struct {
    std::u16string Path;
    bool Relative;
  } Cases[] = {
      {u"", true}, {u"data", true}, {u"data/x.QRVTbl", true}, {u"./data", true},
      {u"/", false}, {u"/var/db", false}, {u"C:\\db", true},  // no drive letters here
  };
  // Only a leading "/" makes a path absolute, so the empty path and a drive-letter form count as
  // relative.
  for (const auto& C : Cases) EXPECT_EQ(IsRelativePath(C.Path), C.Relative) << Utf8(C.Path);
}

TEST(PathTest, SplittingNamesAndExtensions) {
  const struct {
    std::u16string Path, Dir, Name, Ext;
  } Cases[] = {
      {u"/db/main/x.QRVTbl", u"/db/main", u"x.QRVTbl", u".QRVTbl"},
      {u"x.QRVTbl", u"x.QRVTbl", u"x.QRVTbl", u".QRVTbl"},  // no "/": both give the path
      {u"/x", u"", u"x", u""},
      {u"/db/", u"/db", u"", u""},
      {u"noext", u"noext", u"noext", u""},
      {u"dir.d/file", u"dir.d", u"file", u".d/file"},  // a dot in a directory counts here
      {u"a.b.c", u"a.b.c", u"a.b.c", u".c"},
      {u"", u"", u"", u""},
  };
  // With no "/", both the directory and the name are the whole path. GetFileExtension starts at
  // the last dot anywhere, so "dir.d/file" gives ".d/file".
  for (const auto& C : Cases) {
    EXPECT_EQ(ExtractFilePath(C.Path), C.Dir) << Utf8(C.Path);
    EXPECT_EQ(ExtractFileName(C.Path), C.Name) << Utf8(C.Path);
    EXPECT_EQ(GetFileExtension(C.Path), C.Ext) << Utf8(C.Path);
  }
}

TEST(PathTest, RemovingAndChangingExtensions) {
  const struct {
    std::u16string Name, Extension, Removed;
  } Removes[] = {
      {u"/db/x.QRVTbl", u"", u"/db/x"},
      {u"/db/x.QRVTbl", u".qrvtbl", u"/db/x"},
      {u"/db/x.QRVTbl", u".QRVIdx", u"/db/x.QRVTbl"},
      {u"dir.d/file", u"", u"dir.d/file"},  // the only dot is in a directory
      {u"file", u"", u"file"},
      {u"a.b.c", u"", u"a.b"},
  };
  // An empty extension removes whatever is last; a given one must match regardless of case, or the
  // name is left alone. Unlike GetFileExtension, a dot inside a directory is not taken as an
  // extension.
  for (const auto& C : Removes) EXPECT_EQ(RemoveFileExtension(C.Name, C.Extension), C.Removed) << Utf8(C.Name);

  const struct {
    std::u16string Name, NewExt, Changed;
  } Changes[] = {
      {u"/db/x.QRVTbl", u".QRVIdx", u"/db/x.QRVIdx"},
      {u"x.a.b", u".c", u"x.a.c"},
      {u"noext", u".c", u"noext"},
      {u"dir.d/file", u".c", u"dir.d/file"},  // never replaces a directory's "extension"
  };
  // Only an extension that is present is replaced, and a name without one gets none added.
  for (const auto& C : Changes) EXPECT_EQ(ChangeFileExtension(C.Name, C.NewExt), C.Changed) << Utf8(C.Name);
}

TEST(PathTest, ReplacingExtensions) {
  const struct {
    std::u16string Name, Old, New, Result;
  } Cases[] = {
      {u"x.QRVTbl", u".qrvtbl", u".QRVIdx", u"x.QRVIdx"},
      {u"x.QRVTbl", u".Old", u".QRVIdx", u"x.QRVTbl.QRVIdx"},
      {u"x.QRVTbl", u"", u".QRVIdx", u"x.QRVTbl.QRVIdx"},
      {u"  /db/x.QRVTbl  ", u".QRVTBL", u".QRVIdx", u"/db/x.QRVIdx"},  // trimmed
      {u" x ", u".Old", u".QRVIdx", u"x.QRVIdx"},
  };
  // The name is trimmed first. If Old matches regardless of case, it is swapped for New;
  // otherwise, and when Old is empty, New is appended.
  for (const auto& C : Cases) EXPECT_EQ(ReplaceFileExtension(C.Name, C.Old, C.New), C.Result) << Utf8(C.Name);
}

TEST(PathTest, TrailingSeparators) {
  const struct {
    std::u16string Path, Included, Excluded;
  } Cases[] = {
      {u"", u"", u""},
      {u"/", u"/", u""},
      {u"/db", u"/db/", u"/db"},
      {u"/db/", u"/db/", u"/db"},
      {u"  /db/  ", u"/db/", u"/db"},
      {u"/db//", u"/db//", u"/db/"},  // only the final one
      {u"data", u"data/", u"data"},
  };
  // Both helpers trim blanks and act on the last character only. A lone "/" becomes empty when
  // excluded, and "/db//" loses just one.
  for (const auto& C : Cases) {
    EXPECT_EQ(IncludeTrailingBackslash(C.Path), C.Included) << Utf8(C.Path);
    EXPECT_EQ(ExcludeTrailingBackslash(C.Path), C.Excluded) << Utf8(C.Path);
  }
}

// Joining adds a separator only where there is none, and trims nothing
// (a blank is a name's own character).
TEST(PathTest, JoinedPaths) {
  const struct {
    std::u16string Folder, Name, Joined;
  } Cases[] = {
      {u"", u"x.QRVTbl", u"x.QRVTbl"},
      {u"/db", u"x.QRVTbl", u"/db/x.QRVTbl"},
      {u"/db/", u"x.QRVTbl", u"/db/x.QRVTbl"},
      {u"/", u"x", u"/x"},
      {u"data", u"sub/x", u"data/sub/x"},
      {u"/db", u"", u"/db/"},  // a folder, ending in "/"
      {u"", u"", u""},
      {u" /db ", u" x", u" /db / x"},
  };
  // An empty folder gives the name alone, and an empty name leaves the folder ending in "/".
  for (const auto& C : Cases) EXPECT_EQ(JoinPath(C.Folder, C.Name), C.Joined) << Utf8(C.Folder) << " " << Utf8(C.Name);
}

}  // namespace
}  // namespace qrv
