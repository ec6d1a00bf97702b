/*
 * Reads the version entries of a program file through a TQRVVersionResource in three steps: the
 * size of its version block, the block itself, then the translation value, whose first four bytes
 * choose the string table that each of the eight named entries is looked up in. A failed step
 * leaves that entry, or all entries still unread, empty. PlatformVersionResource passes each call
 * on to the platform functions and is shared by every TQRVVersionInfo built without its own
 * resource. One instance for the running program is created and freed under a mutex, with a
 * counter of Init and Done calls.
 */
#include "foundation/qrvversion.h"

#include <memory>
#include <mutex>

#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_text.h"
#include "platform/qrvplatform_version.h"

namespace qrv {

namespace {

class PlatformResource final : public TQRVVersionResource {
 public:
  uint32_t InfoSize(const std::string& FileName) override { return platform::FileVersionInfoSize(FileName); }
  bool ReadInfo(const std::string& FileName, uint32_t Size, std::vector<uint8_t>& Data) override {
    return platform::GetFileVersionInfo(FileName, Size, Data);
  }
  bool QueryValue(const std::vector<uint8_t>& Data, const std::string& SubBlock,
                  std::vector<uint8_t>& Value) override {
    return platform::VerQueryValue(Data, SubBlock, Value);
  }
};

}  // namespace

TQRVVersionResource& PlatformVersionResource() {
  static PlatformResource R;
  return R;
}

std::string VersionStringTablePath(uint32_t Translation) {
  // The value as eight hex digits is code page then language; the path
  // wants language then code page.
  const std::string Hex = platform::Utf16ToUtf8(LongWordToHex(Translation));
  return "\\StringFileInfo\\" + Hex.substr(4, 4) + Hex.substr(0, 4);
}

TQRVVersionInfo::TQRVVersionInfo(std::string ModuleFileName)
    : TQRVVersionInfo(std::move(ModuleFileName), PlatformVersionResource()) {}

TQRVVersionInfo::TQRVVersionInfo(std::string ModuleFileName, TQRVVersionResource& Resource)
    : FFileName(std::move(ModuleFileName)) {
  Read(Resource);
}

void TQRVVersionInfo::Read(TQRVVersionResource& Resource) {
  // A size of zero means the file has no version block, and every entry stays empty.
  const uint32_t Size = Resource.InfoSize(FFileName);
  if (Size == 0) return;
  std::vector<uint8_t> Data;
  if (!Resource.ReadInfo(FFileName, Size, Data)) return;
  std::vector<uint8_t> Value;
  // Only the first translation is used; any bytes after its four are ignored.
  if (!Resource.QueryValue(Data, "\\VarFileInfo\\Translation", Value) || Value.size() < 4) return;
  // The bytes are read low byte first: 09 04 B0 04 gives 0x04B00409.
  const uint32_t Translation = static_cast<uint32_t>(Value[0]) | static_cast<uint32_t>(Value[1]) << 8 |
                               static_cast<uint32_t>(Value[2]) << 16 | static_cast<uint32_t>(Value[3]) << 24;
  const std::string Path = VersionStringTablePath(Translation);
  // Each entry is queried on its own, so a missing one leaves only its member empty.
  const std::pair<const char*, std::string*> Entries[] = {
      {"\\FileDescription", &FFileDescription}, {"\\FileVersion", &FFileVersion},
      {"\\OriginalFileName", &FOriginalFilename}, {"\\CompanyName", &FCompanyName},
      {"\\ProductName", &FProductName},         {"\\ProductVersion", &FProductVersion},
      {"\\InternalName", &FInternalName},       {"\\LegalCopyright", &FLegalCopyright}};
  for (const auto& [Name, Field] : Entries) {
    if (!Resource.QueryValue(Data, Path + Name, Value)) continue;
    // The value ends with its terminating zero, which the entry leaves out.
    size_t N = Value.size();
    if (N > 0 && Value[N - 1] == 0) --N;
    // The bytes are copied unchanged; no code page conversion takes place.
    Field->assign(reinterpret_cast<const char*>(Value.data()), N);
  }
}

namespace {

// Guards both InstanceCount and Instance.
std::mutex InstanceLock;
int InstanceCount = 0;
std::unique_ptr<TQRVVersionInfo> Instance;

// The running program's file as ANSI text of at most 260 characters.
std::string ProgramFileName() {
  std::u16string Name = platform::ModuleFilePath();
  // Cut to 260 UTF-16 units before the conversion to the ANSI code page.
  if (Name.size() > 260) Name.resize(260);
  return platform::Utf16ToCodePage(Name, platform::SystemAnsiCodePage);
}

}  // namespace

void InitVersionInfo() {
  std::lock_guard<std::mutex> Guard(InstanceLock);
  // The instance is built while the lock is held, so concurrent callers wait for it.
  if (InstanceCount++ == 0) Instance = std::make_unique<TQRVVersionInfo>(ProgramFileName());
}

void DoneVersionInfo() {
  std::lock_guard<std::mutex> Guard(InstanceLock);
  // A Done call when the count is already zero is ignored.
  if (InstanceCount > 0 && --InstanceCount == 0) Instance.reset();
}

const TQRVVersionInfo* ProgramVersionInfo() {
  std::lock_guard<std::mutex> Guard(InstanceLock);
  // The pointer stays valid only until the last DoneVersionInfo resets the instance.
  return Instance.get();
}

}  // namespace qrv
