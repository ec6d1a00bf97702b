// Byte-level helpers of the table-file tests: whole files read and
// written through a file manager, little-endian fields, and Blowfish-CBC
// and MD5 from OpenSSL as the outside oracle.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

// The OpenSSL Blowfish entry points are deprecated; they serve here only
// as an independent oracle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv::test {

using Bytes = std::vector<uint8_t>;

using ::qrv::test::Utf8;

inline Bytes ReadWholeFile(TQRVFileManager& Files, const std::u16string& Name) {
  auto Stream = Files.OpenFile(Name, false, true);
  Bytes Data(static_cast<size_t>(Stream->Size()));
  Stream->Seek(0, orBeginning);
  if (!Data.empty()) Stream->Read(Data.data(), static_cast<int32_t>(Data.size()));
  return Data;
}

inline void WriteWholeFile(TQRVFileManager& Files, const std::u16string& Name, const Bytes& Data) {
  auto Stream = Files.OpenFile(Name, false, false);
  Stream->SetSize(0);
  Stream->Seek(0, orBeginning);
  if (!Data.empty()) Stream->Write(Data.data(), static_cast<int32_t>(Data.size()));
}

inline int32_t GetInt32(const Bytes& Data, size_t Offset) {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = (V << 8) | Data[Offset + static_cast<size_t>(I)];
  return static_cast<int32_t>(V);
}

inline void PutInt32(Bytes& Data, size_t Offset, int32_t Value) {
  for (int I = 0; I < 4; ++I) Data[Offset + static_cast<size_t>(I)] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * I));
}

inline Bytes Slice(const Bytes& Data, size_t Offset, size_t Count) {
  return Bytes(Data.begin() + static_cast<std::ptrdiff_t>(Offset),
               Data.begin() + static_cast<std::ptrdiff_t>(Offset + Count));
}

// MD5 of text as UTF-16LE bytes (how the engine digests its signature and
// passwords in the Unicode character set).
inline Bytes Md5Utf16(const std::u16string& Text) {
  Bytes In;
  for (char16_t C : Text) {
    In.push_back(static_cast<uint8_t>(C & 0xFF));
    In.push_back(static_cast<uint8_t>(C >> 8));
  }
  Bytes Out(16);
  unsigned int Len = 0;
  EVP_Digest(In.data(), In.size(), Out.data(), &Len, EVP_md5(), nullptr);
  return Out;
}

// Blowfish-CBC over whole 8-byte blocks from a zero vector, key the 16
// digest bytes; a tail shorter than a block stays in clear.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline Bytes BlowfishCbc(const Bytes& Key, const Bytes& Plain, bool Encrypt) {
  Bytes Out = Plain;
  const size_t Whole = Plain.size() / 8 * 8;
  if (Whole == 0) return Out;
  BF_KEY K;
  BF_set_key(&K, static_cast<int>(Key.size()), Key.data());
  unsigned char Iv[8] = {};
  BF_cbc_encrypt(Plain.data(), Out.data(), static_cast<long>(Whole), &K, Iv, Encrypt ? BF_ENCRYPT : BF_DECRYPT);
  return Out;
}
#pragma GCC diagnostic pop

inline void ExpectError(const std::function<void()>& Call, int32_t Code, const std::u16string& Msg) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << Code << " " << Utf8(Msg);
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), Code) << Utf8(E.ErrorMsg());
    EXPECT_EQ(Utf8(E.ErrorMsg()), Utf8(Msg));
  }
}

}  // namespace qrv::test
