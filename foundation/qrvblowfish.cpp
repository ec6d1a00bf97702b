/*
 * Implements the Blowfish cipher in CBC mode over caller-owned buffers. Init mixes the key into
 * the initial tables, then rebuilds the P-array and the four S-boxes by enciphering repeatedly
 * with the half-built schedule, and sets the chaining vector. Every other public method raises
 * until Init has run. EncryptBlocks and DecryptBlocks carry the chain between calls in FLastBlock,
 * so consecutive calls over a stream chain as one run until Reset. The single-block Encrypt and
 * Decrypt forms pass through them with Count 1.
 */
#include "foundation/qrvblowfish.h"

#include <algorithm>

namespace qrv {

namespace {

#include "foundation/qrvblowfish_tables.inc"

// Reads four bytes as one word, most significant byte first, whatever the host's byte order.
inline uint32_t LoadBE(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}

inline void StoreBE(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

// Requires bytes Offset to Offset+7 to lie inside Block. The sum is done in 64 bits, so an Offset
// near the int32 maximum cannot wrap. With 10 bytes, Offset 2 passes and Offset 3 throws.
void CheckBlock(const TQRVBytes& Block, int32_t Offset) {
  if (Offset < 0 || static_cast<int64_t>(Offset) + 8 > static_cast<int64_t>(Block.size()))
    throw Exception(u"Invalid stream position or count");
}

}  // namespace

void TQRVBlowfish::Init(const TQRVBytes& Key, int32_t Len, const TQRVBytes& IV) {
  const int32_t KeyLen = std::min<int64_t>(Len, static_cast<int64_t>(Key.size()));
  if (KeyLen <= 0 || (!IV.empty() && IV.size() < 8)) throw Exception(u"Invalid encryption key");
  FPBox = InitialP;
  FSBox = InitialS;
  int32_t I = 0;
  for (uint32_t& P : FPBox) {
    // Key bytes are taken cyclically. With KeyLen 5, the first three words use bytes 0,1,2,3, then
    // 4,0,1,2, then 3,4,0,1.
    const uint32_t K = (uint32_t(Key[I]) << 24) | (uint32_t(Key[(I + 1) % KeyLen]) << 16) |
                       (uint32_t(Key[(I + 2) % KeyLen]) << 8) | uint32_t(Key[(I + 3) % KeyLen]);
    P ^= K;
    I = (I + 4) % KeyLen;
  }
  uint32_t L = 0, R = 0;
  // Each encipherment starts from the previous output, the first from zeros, and uses entries
  // already overwritten. The P-array and then the S-boxes must therefore be refilled in exactly
  // this order.
  for (size_t J = 0; J < FPBox.size(); J += 2) {
    EncipherWords(L, R);
    FPBox[J] = L;
    FPBox[J + 1] = R;
  }
  for (auto& S : FSBox) {
    for (size_t J = 0; J < S.size(); J += 2) {
      EncipherWords(L, R);
      S[J] = L;
      S[J + 1] = R;
    }
  }
  FInitBlock.fill(0);
  if (!IV.empty()) std::copy_n(IV.begin(), 8, FInitBlock.begin());
  FLastBlock = FInitBlock;
  FKeyed = true;
}

// The additions wrap modulo 2^32. The top byte of X indexes the first box and the low byte the
// last.
inline uint32_t TQRVBlowfish::F(uint32_t X) const {
  return ((FSBox[0][X >> 24] + FSBox[1][(X >> 16) & 0xFF]) ^ FSBox[2][(X >> 8) & 0xFF]) + FSBox[3][X & 0xFF];
}

void TQRVBlowfish::EncipherWords(uint32_t& L, uint32_t& R) const {
  uint32_t XL = L, XR = R;
  // Each pass does two rounds and alternates which half is updated, so eight passes make 16 rounds
  // without swapping halves. The halves cross only on output.
  for (int I = 0; I < 16; I += 2) {
    XL ^= FPBox[I];
    XR ^= F(XL);
    XR ^= FPBox[I + 1];
    XL ^= F(XR);
  }
  XL ^= FPBox[16];
  XR ^= FPBox[17];
  L = XR;
  R = XL;
}

void TQRVBlowfish::CheckKeyed() const {
  if (!FKeyed) throw Exception(u"The encryption key has not been set");
}

void TQRVBlowfish::EncryptBlocks(uint8_t* Data, int32_t Count) {
  CheckKeyed();
  uint32_t CL = LoadBE(FLastBlock.data()), CR = LoadBE(FLastBlock.data() + 4);
  for (int32_t B = 0; B < Count; ++B, Data += 8) {
    // CBC: the plaintext is XORed with the previous cipher block, or the chaining vector for the
    // first, before enciphering, so blocks must go in order.
    uint32_t L = LoadBE(Data) ^ CL, R = LoadBE(Data + 4) ^ CR;
    EncipherWords(L, R);
    StoreBE(Data, L);
    StoreBE(Data + 4, R);
    CL = L;
    CR = R;
  }
  // Saving the last cipher block lets the next call continue the same chain.
  StoreBE(FLastBlock.data(), CL);
  StoreBE(FLastBlock.data() + 4, CR);
}

template <int N>
void TQRVBlowfish::DecryptGroup(uint8_t* Data, uint32_t& CL, uint32_t& CR) const {
  uint32_t L[N], R[N], XL[N], XR[N];
  for (int K = 0; K < N; ++K) {
    XL[K] = L[K] = LoadBE(Data + 8 * K);
    XR[K] = R[K] = LoadBE(Data + 8 * K + 4);
  }
  // Runs the rounds with the P-array in reverse, from 17 down to 2; P[1] and P[0] are undone
  // below.
  for (int I = 17; I > 1; I -= 2) {
    for (int K = 0; K < N; ++K) {
      XL[K] ^= FPBox[I];
      XR[K] ^= F(XL[K]) ^ FPBox[I - 1];
    }
    for (int K = 0; K < N; ++K) XL[K] ^= F(XR[K]);
  }
  // Plain block K is decrypted block K XOR cipher block K-1. The cipher blocks are kept in L and R
  // because all N were read before any was overwritten, which lets the work be done in place.
  for (int K = 0; K < N; ++K) {
    const uint32_t PL = K == 0 ? CL : L[K - 1], PR = K == 0 ? CR : R[K - 1];
    StoreBE(Data + 8 * K, (XR[K] ^ FPBox[0]) ^ PL);
    StoreBE(Data + 8 * K + 4, (XL[K] ^ FPBox[1]) ^ PR);
  }
  CL = L[N - 1];
  CR = R[N - 1];
}

void TQRVBlowfish::DecryptBlocks(uint8_t* Data, int32_t Count) {
  CheckKeyed();
  uint32_t CL = LoadBE(FLastBlock.data()), CR = LoadBE(FLastBlock.data() + 4);
  // Unlike encryption, CBC decryption of one block does not wait for the
  // one before: eight go through the rounds side by side, so the
  // processor overlaps their table look-ups until its load ports, not the
  // chain of one block, set the pace.
  int32_t B = 0;
  // Count 13 runs one group of 8, one of 4 and one single block. With Count 0 or less, the chain
  // stays as it was.
  for (; B + 8 <= Count; B += 8, Data += 64) DecryptGroup<8>(Data, CL, CR);
  for (; B + 4 <= Count; B += 4, Data += 32) DecryptGroup<4>(Data, CL, CR);
  for (; B < Count; ++B, Data += 8) DecryptGroup<1>(Data, CL, CR);
  StoreBE(FLastBlock.data(), CL);
  StoreBE(FLastBlock.data() + 4, CR);
}

// These raw forms check nothing about Block or Offset.
void TQRVBlowfish::Encrypt(uint8_t* Block, int32_t Offset) { EncryptBlocks(Block + Offset, 1); }
void TQRVBlowfish::Decrypt(uint8_t* Block, int32_t Offset) { DecryptBlocks(Block + Offset, 1); }

void TQRVBlowfish::Encrypt(TQRVBytes& Block, int32_t Offset) {
  CheckBlock(Block, Offset);
  EncryptBlocks(Block.data() + Offset, 1);
}

void TQRVBlowfish::Decrypt(TQRVBytes& Block, int32_t Offset) {
  CheckBlock(Block, Offset);
  DecryptBlocks(Block.data() + Offset, 1);
}

}  // namespace qrv
