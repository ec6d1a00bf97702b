/*
 * Splits and rebuilds "/"-separated names by searching from the end of the string for the last
 * separator or dot. The helpers that change an extension compare the dot's position with the last
 * separator, so a dot inside a directory name is not taken as an extension; GetFileExtension does
 * not make that check. The trailing-separator helpers trim spaces first, while JoinPath keeps its
 * inputs as given.
 */
#include "foundation/qrvpath.h"

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

constexpr char16_t PathSeparator = u'/';

size_t LastSeparator(const std::u16string& Path) { return Path.rfind(PathSeparator); }

}  // namespace

// An empty path counts as relative.
bool IsRelativePath(const std::u16string& Path) { return Path.empty() || Path.front() != PathSeparator; }

std::u16string ExtractFilePath(const std::u16string& Path) {
  size_t P = LastSeparator(Path);
  // For "/a/b.txt" this gives "/a"; for "/x" the separator stands at 0, so the result is empty.
  return P == std::u16string::npos ? Path : Path.substr(0, P);
}

std::u16string ExtractFileName(const std::u16string& Path) {
  size_t P = LastSeparator(Path);
  return P == std::u16string::npos ? Path : Path.substr(P + 1);
}

std::u16string GetFileExtension(const std::u16string& FileName) {
  size_t P = FileName.rfind(u'.');
  return P == std::u16string::npos ? std::u16string() : FileName.substr(P);
}

std::u16string RemoveFileExtension(const std::u16string& FileName, const std::u16string& Extension) {
  size_t Dot = FileName.rfind(u'.');
  size_t Sep = LastSeparator(FileName);
  // In "/d.x/f" the dot at 2 comes before the separator at 4, so the name comes back unchanged.
  if (Dot == std::u16string::npos || (Sep != std::u16string::npos && Dot < Sep)) return FileName;
  if (!Extension.empty() && !TextEqualsNoCase(FileName.substr(Dot), Extension)) return FileName;
  return FileName.substr(0, Dot);
}

std::u16string ChangeFileExtension(const std::u16string& FileName, const std::u16string& NewExtension) {
  // A dot in a directory name is no extension: replacing from there would
  // name another directory and lose the file name.
  size_t Dot = FileName.rfind(u'.');
  size_t Sep = LastSeparator(FileName);
  if (Dot == std::u16string::npos || (Sep != std::u16string::npos && Dot < Sep)) return FileName;
  return FileName.substr(0, Dot) + NewExtension;
}

std::u16string ReplaceFileExtension(const std::u16string& FileName, const std::u16string& OldExtension,
                                    const std::u16string& NewExtension) {
  const std::u16string Trimmed = TrimSpaces(FileName);
  if (!OldExtension.empty() && TextEqualsNoCase(GetFileExtension(FileName), OldExtension))
    return ChangeFileExtension(Trimmed, NewExtension);
  // Without a matching OldExtension the trimmed name keeps its own extension: "a.txt" with ".dat"
  // and ".bak" gives "a.txt.bak".
  return Trimmed + NewExtension;
}

std::u16string IncludeTrailingBackslash(const std::u16string& Path) {
  std::u16string Result = TrimSpaces(Path);
  // The empty check keeps an empty path from turning into the root "/".
  if (!Result.empty() && Result.back() != PathSeparator) Result += PathSeparator;
  return Result;
}

std::u16string JoinPath(const std::u16string& Folder, std::u16string_view Name) {
  std::u16string Result = Folder;
  if (!Result.empty() && Result.back() != PathSeparator) Result += PathSeparator;
  Result += Name;
  return Result;
}

std::u16string ExcludeTrailingBackslash(const std::u16string& Path) {
  std::u16string Result = TrimSpaces(Path);
  if (!Result.empty() && Result.back() == PathSeparator) Result.pop_back();
  return Result;
}

}  // namespace qrv
