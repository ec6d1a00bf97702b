// Blowfish (16 rounds, 8-byte blocks) in CBC mode, in place, one block at
// a time. The block function reads and writes each half big-endian, so
// the published Blowfish test vectors hold byte for byte.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/qrvcommon.h"

namespace qrv {

class TQRVBlowfish {
 public:
  TQRVBlowfish() = default;

  // Keys the cipher with the first Len bytes of Key (taken cyclically)
  // and sets the initial and current chaining vectors to the first 8 bytes
  // of IV, or to zeros when IV is empty. A key with no bytes, or an IV
  // shorter than a block, raises "Invalid encryption key".
  void Init(const TQRVBytes& Key, int32_t Len, const TQRVBytes& IV);
  bool Keyed() const { return FKeyed; }

  // CBC-encrypt / decrypt the 8 bytes at Offset in place. The array forms
  // raise "Invalid stream position or count" when the block is not wholly
  // inside the array; the raw forms trust the caller. Both raise "The
  // encryption key has not been set" before Init.
  void Encrypt(TQRVBytes& Block, int32_t Offset);
  void Encrypt(uint8_t* Block, int32_t Offset);
  void Decrypt(TQRVBytes& Block, int32_t Offset);
  void Decrypt(uint8_t* Block, int32_t Offset);
  // CBC over Count whole blocks at Data, continuing the chain.
  void EncryptBlocks(uint8_t* Data, int32_t Count);
  void DecryptBlocks(uint8_t* Data, int32_t Count);
  // Restarts the chain from the initial vector.
  void Reset() { FLastBlock = FInitBlock; }

 private:
  void CheckKeyed() const;
  uint32_t F(uint32_t X) const;
  void EncipherWords(uint32_t& L, uint32_t& R) const;
  // CBC-decrypts N blocks at Data side by side; CL, CR is the chaining
  // block before them and becomes their last cipher block.
  template <int N>
  void DecryptGroup(uint8_t* Data, uint32_t& CL, uint32_t& CR) const;

  bool FKeyed = false;
  std::array<uint8_t, 8> FInitBlock{};
  std::array<uint8_t, 8> FLastBlock{};
  std::array<uint32_t, 18> FPBox{};
  std::array<std::array<uint32_t, 256>, 4> FSBox{};
};

}  // namespace qrv
