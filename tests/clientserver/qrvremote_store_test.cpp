// The remote store manager against a scripted peer that keeps its store
// files in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/qrvstoremgr.h"
#include "foundation/qrvstream.h"
#include "qrvremote_fixture.h"

namespace qrv {
namespace {

using remotetest::RemoteFailure;
using remotetest::TBodyBytes;
using remotetest::TRemoteFixture;
using test::TPeerExchange;

// The handle the peer gives out when the store is opened. Every later store request must carry it
// as its first field, or the peer answers with error 1103.
constexpr int32_t PeerStoreHandle = 11;

// The peer's store: files by name, one read and one write at a time.
struct TPeerStore {
  std::map<std::u16string, std::vector<uint8_t>> Files;
  std::vector<uint8_t> Reading;
  size_t ReadAt = 0;
  std::u16string WritingName;
  std::vector<uint8_t> Writing;
  // Replaces the count of a 403 reply (and keeps the bytes) when set.
  int32_t ReadCountOverride = -1;

  // Returns false for codes outside 38, 39 and 401..412, so the store does not answer them. Cases
  // that only break, and codes 39, 404, 405, 408 and 410..412, all get an empty reply with code 0.
  bool Serve(TPeerExchange& X) {
    const int32_t Code = X.Code();
    if (Code == 38) {
      X.Reply(0, [](TQRVCommsMemoryStream& S) { S.WriteInteger(PeerStoreHandle); });
      return true;
    }
    if (Code < 39 || (Code > 39 && Code < 401) || Code > 412) return false;
    TQRVCommsMemoryStream& In = X.Body();
    if (In.ReadBodyInteger() != PeerStoreHandle) {
      X.ReplyError(1103, u"An invalid or unknown request was sent to the server");
      return true;
    }
    switch (Code) {
      case 401:
        X.Reply(0, [&](TQRVCommsMemoryStream& S) {
          TQRVStoreFilesList List;
          for (const auto& [Name, Bytes] : Files) {
            auto File = std::make_unique<TQRVStoreFile>();
            File->SetName(Name);
            File->SetSize(static_cast<int64_t>(Bytes.size()));
            List.AddStoreFile(std::move(File));
          }
          List.Save(S);
        });
        return true;
      case 402: {
        // operator[] adds an empty entry for a name it does not know, so reading a missing file
        // reports size 0.
        Reading = Files[In.ReadBodyString()];
        ReadAt = 0;
        X.Reply(0, [&](TQRVCommsMemoryStream& S) { S.WriteLargeInt(static_cast<int64_t>(Reading.size())); });
        return true;
      }
      case 403: {
        const size_t Want = static_cast<size_t>(In.ReadBodyInteger());
        // The count is capped at the bytes left. For example, a 40-byte file asked for 100 gives
        // 40, and the next request gives 0, which ends a read loop.
        const size_t Count = std::min(Want, Reading.size() - ReadAt);
        X.Reply(0, [&](TQRVCommsMemoryStream& S) {
          // The override changes only the count field. The bytes written stay the real Count, so a
          // claim of 50 against 40 bytes leaves the stream short.
          S.WriteInteger(ReadCountOverride >= 0 ? ReadCountOverride : static_cast<int32_t>(Count));
          if (Count > 0) S.Write(Reading.data() + ReadAt, static_cast<int32_t>(Count));
        });
        ReadAt += Count;
        return true;
      }
      case 406:
        WritingName = In.ReadBodyString();
        Writing.clear();
        break;
      case 407: {
        const int32_t Count = In.ReadBodyInteger();
        const TQRVBytes Bytes = In.ReadBodyBytes(Count);
        Writing.insert(Writing.end(), Bytes.begin(), Bytes.end());
        // The reply echoes the count taken in; the test expects WriteFile to return this value.
        X.Reply(0, [&](TQRVCommsMemoryStream& S) { S.WriteInteger(Count); });
        return true;
      }
      case 409:
        // 408 (cancel) does not clear Writing, so in the first test b.bkp is still saved with 3
        // bytes and is listed with that size.
        Files[WritingName] = Writing;
        break;
      default:
        break;
    }
    X.Reply(0);
    return true;
  }
};

struct TStoreFixture : TRemoteFixture {
  TPeerStore Store;
  TQRVStoreManager* Manager = nullptr;

  TStoreFixture() {
    // The script is installed before login, so the open request (38) is already served by the
    // store.
    Peer.SetScript([this](TPeerExchange& X) { return Store.Serve(X); });
    OpenAndLogin();
    Manager = Session->OpenStore(u"Backups", ltShared, false);
  }
};

TEST(RemoteStoreTest, EachRequestWritesItsFields) {
  TStoreFixture F;
  ASSERT_NE(F.Manager, nullptr);
  EXPECT_TRUE(F.Manager->Opened());
  // The open request carries the store name and then the lock type as a single byte.
  EXPECT_EQ(F.Peer.Last(38).Body, TBodyBytes().Str(u"Backups").Byte(static_cast<uint8_t>(ltShared)).Bytes);

  TQRVMemoryStream Source(-1);
  const uint8_t Three[] = {1, 2, 3};
  Source.Write(Three, 3);
  Source.SetPosition(0);
  TQRVMemoryStream Dest(-1);

  F.Manager->BeginWriteFile(u"b.bkp");
  EXPECT_EQ(F.Manager->WriteFile(Source, 3), 3);
  F.Manager->CancelWriteFile();
  F.Manager->EndWriteFile();
  F.Manager->RefreshFiles(u"*.bkp");
  EXPECT_EQ(F.Manager->BeginReadFile(u"b.bkp"), 3);
  EXPECT_EQ(F.Manager->ReadFile(Dest, 65536), 3);
  F.Manager->CancelReadFile();
  F.Manager->EndReadFile();
  F.Manager->CopyFile(u"b.bkp", u"c.bkp");
  F.Manager->RenameFile(u"c.bkp", u"d.bkp");
  F.Manager->DeleteFile(u"d.bkp");

  // Each expected body begins with its own fresh copy of the handle prefix.
  const auto H = [] { return TBodyBytes().Int(PeerStoreHandle); };
  const std::map<int32_t, std::vector<uint8_t>> Expected = {
      {401, H().Str(u"*.bkp").Bytes},
      {402, H().Str(u"b.bkp").Bytes},
      {403, H().Int(65536).Bytes},
      {404, H().Bytes},
      {405, H().Bytes},
      {406, H().Str(u"b.bkp").Bytes},
      {407, H().Int(3).Byte(1).Byte(2).Byte(3).Bytes},
      {408, H().Bytes},
      {409, H().Bytes},
      {410, H().Str(u"b.bkp").Str(u"c.bkp").Bytes},
      {411, H().Str(u"c.bkp").Str(u"d.bkp").Bytes},
      {412, H().Str(u"d.bkp").Bytes},
  };
  // Last(Code) is the most recent request with that code; each method above was called once, so
  // every body can be checked.
  for (const auto& [Code, Body] : Expected) EXPECT_EQ(F.Peer.Last(Code).Body, Body) << Code;

  // The listing came back.
  ASSERT_EQ(F.Manager->FilesList().NumStoreFiles(), 1);
  EXPECT_EQ(F.Manager->FilesList().StoreFiles(0)->Name(), u"b.bkp");
  EXPECT_EQ(F.Manager->FilesList().StoreFiles(0)->Size(), 3);

  F.Session->CloseStore(F.Manager);
  EXPECT_EQ(F.Manager, nullptr);
  // Closing sends 39 with only the handle, and CloseStore clears the manager pointer.
  EXPECT_EQ(F.Peer.Last(39).Body, H().Bytes);
}

TEST(RemoteStoreTest, LargeFileComesBackByteIdentical) {
  TStoreFixture F;
  // A fixed seed makes the data the same on every run.
  std::mt19937 Random(102);
  // 3 MiB is 12 chunks of 262144 bytes, so the extra 123 bytes make the last write and read
  // partial; 3145851 bytes in all.
  std::vector<uint8_t> Data(3 * 1024 * 1024 + 123);
  for (uint8_t& B : Data) B = static_cast<uint8_t>(Random());

  TQRVMemoryStream Source(-1);
  Source.Write(Data.data(), static_cast<int32_t>(Data.size()));
  Source.SetPosition(0);
  F.Manager->BeginWriteFile(u"big.bkp");
  while (Source.Position() < Source.Size()) ASSERT_GT(F.Manager->WriteFile(Source, 262144), 0);
  F.Manager->EndWriteFile();

  ASSERT_EQ(F.Manager->BeginReadFile(u"big.bkp"), static_cast<int64_t>(Data.size()));
  TQRVMemoryStream Dest(-1);
  // The loop ends when the peer's count reaches 0, which happens once every byte has been sent.
  while (F.Manager->ReadFile(Dest, 262144) > 0) {
  }
  F.Manager->EndReadFile();
  ASSERT_EQ(Dest.Size(), static_cast<int32_t>(Data.size()));
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Dest.Memory()));
}

// A 403 reply must carry 0..BytesToRead bytes, all of them present.
TEST(RemoteStoreTest, ImpossibleReadCountsAreFailedReceives) {
  // 101 is more than the 100 bytes requested, and 50 is more than the 40 bytes the peer actually
  // sends.
  for (int32_t Claim : {101, 50}) {
    SCOPED_TRACE(Claim);
    TStoreFixture F;
    F.Store.Files[u"a.bkp"] = std::vector<uint8_t>(40, 7);
    F.Store.ReadCountOverride = Claim;
    F.Manager->BeginReadFile(u"a.bkp");
    TQRVMemoryStream Dest(-1);
    EXPECT_EQ(RemoteFailure([&] { F.Manager->ReadFile(Dest, 100); }),
              "Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('There was an error "
              "while receiving the stream')");
    // None of the bytes are kept, and the failed receive leaves the session disconnected.
    EXPECT_EQ(Dest.Size(), 0);
    EXPECT_FALSE(F.Session->Connected());
  }
}

TEST(RemoteStoreTest, CloseStoreRaisesNothingWhenThePeerIsGone) {
  TStoreFixture F;
  // With the peer stopped, the close request cannot be answered, yet CloseStore still raises
  // nothing and clears the pointer.
  F.Peer.Stop();
  EXPECT_EQ(RemoteFailure([&] { F.Session->CloseStore(F.Manager); }), "");
  EXPECT_EQ(F.Manager, nullptr);
}

}  // namespace
}  // namespace qrv
