// The version entries of a program file (description, version, company,
// ...), and one process-wide instance for the running program so that
// applications can show them. Files without version information, and all
// Linux program files, give empty entries; nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

// Where the version information comes from; the platform's unless a test
// supplies its own.
class TQRVVersionResource {
 public:
  virtual ~TQRVVersionResource() = default;
  virtual uint32_t InfoSize(const std::string& FileName) = 0;
  virtual bool ReadInfo(const std::string& FileName, uint32_t Size, std::vector<uint8_t>& Data) = 0;
  virtual bool QueryValue(const std::vector<uint8_t>& Data, const std::string& SubBlock,
                          std::vector<uint8_t>& Value) = 0;
};

TQRVVersionResource& PlatformVersionResource();

// "\StringFileInfo\" + language + code page of a translation value whose
// low word is the language and high word the code page:
// 0x04B00409 gives "\StringFileInfo\040904B0".
std::string VersionStringTablePath(uint32_t Translation);

// All entries are ANSI texts.
class TQRVVersionInfo {
 public:
  explicit TQRVVersionInfo(std::string ModuleFileName);
  TQRVVersionInfo(std::string ModuleFileName, TQRVVersionResource& Resource);

  const std::string& FileName() const { return FFileName; }
  const std::string& FileDescription() const { return FFileDescription; }
  const std::string& FileVersion() const { return FFileVersion; }
  const std::string& OriginalFilename() const { return FOriginalFilename; }
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ProductVersion() const { return FProductVersion; }
  const std::string& InternalName() const { return FInternalName; }
  const std::string& LegalCopyright() const { return FLegalCopyright; }

 private:
  void Read(TQRVVersionResource& Resource);

  std::string FFileName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FOriginalFilename;
  std::string FCompanyName;
  std::string FProductName;
  std::string FProductVersion;
  std::string FInternalName;
  std::string FLegalCopyright;
};

// The process-wide instance for the running program. Initialisation and
// finalisation are counted: the first InitVersionInfo creates it, the
// matching last DoneVersionInfo frees it. Null outside that span.
void InitVersionInfo();
void DoneVersionInfo();
const TQRVVersionInfo* ProgramVersionInfo();

}  // namespace qrv
