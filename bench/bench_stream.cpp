// Throughput of the engine's CRC-32, MD5 and Blowfish-CBC beside zlib's
// crc32, OpenSSL's MD5 and OpenSSL's Blowfish over the same buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <random>

#include "foundation/qrvdigest.h"
#include "foundation/qrvstream.h"

namespace {

using qrv::TQRVBytes;

// The fixed seed gives each benchmark, and both sides of each engine/library pair, identical
// input. Each byte is the low 8 bits of one mt19937 draw.
TQRVBytes RandomBytes(size_t N) {
  std::mt19937 Gen(42);
  TQRVBytes B(N);
  for (auto& X : B) X = uint8_t(Gen());
  return B;
}

// Iterations times bytes per pass lets the library report throughput in bytes per second.
void Report(benchmark::State& State, int64_t Bytes) {
  State.SetBytesProcessed(int64_t(State.iterations()) * Bytes);
}

void BM_Crc32_Engine(benchmark::State& State) {
  const auto N = int32_t(State.range(0));
  qrv::TQRVMemoryStream S(-1);
  // The stream is filled once, outside the timed loop, so only the checksum pass is measured.
  S.Write(RandomBytes(size_t(N)), 0, N);
  for (auto _ : State) benchmark::DoNotOptimize(S.CalculateCRC32(0));
  Report(State, N);
}

void BM_Crc32_Zlib(benchmark::State& State) {
  const TQRVBytes Data = RandomBytes(size_t(State.range(0)));
  // A start value of 0 begins a fresh checksum on every iteration instead of chaining from the
  // previous one.
  for (auto _ : State) benchmark::DoNotOptimize(crc32(0, Data.data(), uInt(Data.size())));
  Report(State, int64_t(Data.size()));
}

void BM_Md5_Engine(benchmark::State& State) {
  const TQRVBytes Data = RandomBytes(size_t(State.range(0)));
  qrv::TQRVDigest D;
  for (auto _ : State) {
    D.SetAsBytes(Data);
    // ClobberMemory keeps the compiler from dropping digest work whose result is never read.
    benchmark::ClobberMemory();
  }
  Report(State, int64_t(Data.size()));
}

void BM_Md5_OpenSsl(benchmark::State& State) {
  const TQRVBytes Data = RandomBytes(size_t(State.range(0)));
  unsigned char Out[16];
  unsigned int Len = 0;
  for (auto _ : State) {
    // EVP_Digest performs init, update and final in one call, writing the 16-byte MD5 into Out.
    EVP_Digest(Data.data(), Data.size(), Out, &Len, EVP_md5(), nullptr);
    benchmark::ClobberMemory();
  }
  Report(State, int64_t(Data.size()));
}

// CBC over N bytes with the engine's stream, one way.
void BlowfishCbcEngine(benchmark::State& State, bool Decrypt) {
  const auto N = int32_t(State.range(0));
  qrv::TQRVDigest Key;
  Key.SetAsAnsiString("bench");
  qrv::TQRVMemoryStream S(-1);
  S.InitEncryption(Key);
  S.Write(RandomBytes(size_t(N)), 0, N);
  for (auto _ : State) {
    S.SetPosition(0);
    if (Decrypt)
      S.Decrypt(0);
    else
      S.Encrypt(0);
    benchmark::ClobberMemory();
  }
  Report(State, N);
}

// The same through OpenSSL's Blowfish, with the same key.
void BlowfishCbcOpenSsl(benchmark::State& State, int Direction) {
  TQRVBytes Data = RandomBytes(size_t(State.range(0)));
  qrv::TQRVDigest Key;
  Key.SetAsAnsiString("bench");
  const TQRVBytes K = Key.AsBytes();
  BF_KEY BK;
  // The first 16 bytes of the same digest the engine side passes to InitEncryption serve as the
  // Blowfish key.
  BF_set_key(&BK, 16, K.data());
  TQRVBytes Out(Data.size());
  for (auto _ : State) {
    // BF_cbc_encrypt updates the IV in place, so it is zeroed on every pass. Without this, each
    // iteration would chain from the last block of the previous one.
    unsigned char IV[8] = {};
    BF_cbc_encrypt(Data.data(), Out.data(), long(Data.size()), &BK, IV, Direction);
    benchmark::ClobberMemory();
  }
  Report(State, int64_t(Data.size()));
}

void BM_BlowfishCbc_Engine(benchmark::State& State) { BlowfishCbcEngine(State, false); }
void BM_BlowfishCbcDecrypt_Engine(benchmark::State& State) { BlowfishCbcEngine(State, true); }
void BM_BlowfishCbc_OpenSsl(benchmark::State& State) { BlowfishCbcOpenSsl(State, BF_ENCRYPT); }
void BM_BlowfishCbcDecrypt_OpenSsl(benchmark::State& State) { BlowfishCbcOpenSsl(State, BF_DECRYPT); }

}  // namespace

#pragma GCC diagnostic pop

// Each benchmark runs at 4 KiB and at 1 MiB.
BENCHMARK(BM_Crc32_Engine)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32_Zlib)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Md5_Engine)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Md5_OpenSsl)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlowfishCbc_Engine)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlowfishCbc_OpenSsl)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlowfishCbcDecrypt_Engine)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BlowfishCbcDecrypt_OpenSsl)->Arg(4096)->Arg(1 << 20);
