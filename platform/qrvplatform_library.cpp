#include "platform/qrvplatform_library.h"

#include <dlfcn.h>

#include "platform/qrvplatform_text.h"

namespace qrv::platform {

namespace {

// The loader's text for the call that just failed (its state is per
// thread), cut to the limit; Fallback when the loader has none.
std::u16string LoaderError(const char* Fallback) {
  const char* Text = ::dlerror();
  std::u16string Result = Utf8ToUtf16(Text != nullptr ? Text : Fallback);
  if (Result.size() > LibraryErrorTextLimit) Result.resize(LibraryErrorTextLimit);
  return Result;
}

}  // namespace

TLibraryHandle OpenLibrary(const std::string& FileName, std::u16string& Error) {
  Error.clear();
  ::dlerror();
  void* Handle = ::dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) {
    Error = LoaderError("cannot open the library");
    return 0;
  }
  return reinterpret_cast<TLibraryHandle>(Handle);
}

void* LibrarySymbol(TLibraryHandle Library, const char* Name, std::u16string& Error) {
  Error.clear();
  if (Library == 0) {
    Error = u"no library is open";
    return nullptr;
  }
  // Cleared first, so the text read after a failure is this lookup's.
  ::dlerror();
  void* Address = ::dlsym(reinterpret_cast<void*>(Library), Name);
  if (Address == nullptr) Error = LoaderError("undefined symbol");
  return Address;
}

bool CloseLibrary(TLibraryHandle Library, std::u16string& Error) {
  Error.clear();
  if (Library == 0) {
    Error = u"no library is open";
    return false;
  }
  ::dlerror();
  if (::dlclose(reinterpret_cast<void*>(Library)) != 0) {
    Error = LoaderError("cannot close the library");
    return false;
  }
  return true;
}

}  // namespace qrv::platform
