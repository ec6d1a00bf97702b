// File names and directory paths. "/" is the only separator; a path is
// relative unless it starts with "/". Extensions are passed and returned
// with their leading dot (".QRVTbl"). None of these fails.
#pragma once

#include <string>
#include <string_view>

namespace qrv {

bool IsRelativePath(const std::u16string& Path);
// The text before the last "/" (without it); Path itself when it has none.
std::u16string ExtractFilePath(const std::u16string& Path);
// The text after the last "/"; Path itself when it has none.
std::u16string ExtractFileName(const std::u16string& Path);
// From the last "." to the end, wherever that dot stands; empty without one.
std::u16string GetFileExtension(const std::u16string& FileName);
// Drops the extension of the file-name part. With Extension given, only
// when it is that extension (ignoring case).
std::u16string RemoveFileExtension(const std::u16string& FileName, const std::u16string& Extension = std::u16string());
// The name without its extension followed by NewExtension; unchanged when
// the file-name part has no dot.
std::u16string ChangeFileExtension(const std::u16string& FileName, const std::u16string& NewExtension);
// Swaps OldExtension (ignoring case) for NewExtension; a name without
// OldExtension gets NewExtension appended. The name is trimmed first.
std::u16string ReplaceFileExtension(const std::u16string& FileName, const std::u16string& OldExtension,
                                    const std::u16string& NewExtension);
// The trimmed path with exactly one final "/" added (an empty path stays
// empty) or its final "/" removed.
std::u16string IncludeTrailingBackslash(const std::u16string& Path);
std::u16string ExcludeTrailingBackslash(const std::u16string& Path);
// Folder, then one "/" unless Folder is empty or ends in one already, then
// Name; nothing is trimmed. An empty Name gives the folder with its "/".
std::u16string JoinPath(const std::u16string& Folder, std::u16string_view Name);

}  // namespace qrv
