// A rows block the cache cannot take: the server's reply to a Next is
// spoilt on its way out, the cursor refuses it with 1003 and keeps what
// the last sound reply gave it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

enum TRowsBlockSpoil : int32_t {
  rbNone,
  rbCountNotRecords,   // a count that is no whole number of records
  rbCountNegative,     // a negative count
  rbCountBeyondReply,  // more bytes than the reply holds
  rbOffsetInsideRow,   // the current record's offset inside a record
  rbOffsetBeyond,      // the offset at the block's end
  rbEmptyWithOffset,   // no records, yet an offset
};

std::atomic<int32_t>& RowsBlockSpoil() {
  static std::atomic<int32_t> Spoil{rbNone};
  return Spoil;
}

int32_t RowsBlockInt(const uint8_t* At) {
  uint32_t V = 0;
  std::memcpy(&V, At, 4);
  return static_cast<int32_t>(V);
}

void RowsBlockPut(uint8_t* At, int32_t Value) { std::memcpy(At, &Value, 4); }

// The reply of a 2.23 client's Next: header, status (22 bytes), BOF, EOF,
// count, records, offset.
void SpoilRowsBlock(TQRVCommsMemoryStream& Reply, int32_t Spoil) {
  uint8_t* Body = Reply.Memory() + TQRVCommsMemoryStream::HeaderSize;
  uint8_t* Count = Body + 22 + 2;
  uint8_t* Offset = Reply.Memory() + Reply.Size() - 4;
  const int32_t N = RowsBlockInt(Count);
  switch (Spoil) {
    case rbCountNotRecords:
      RowsBlockPut(Count, N - 1);
      break;
    case rbCountNegative:
      RowsBlockPut(Count, -1);
      break;
    case rbCountBeyondReply:
      RowsBlockPut(Count, N + 4096);
      break;
    case rbOffsetInsideRow:
      RowsBlockPut(Offset, RowsBlockInt(Offset) + 1);
      break;
    case rbOffsetBeyond:
      RowsBlockPut(Offset, N);
      break;
    case rbEmptyWithOffset:
      // The records' bytes then read as the offset: a row number.
      RowsBlockPut(Count, 0);
      break;
    default:
      break;
  }
}

class TRowsBlockSpoilingThread : public TSeamServerThread {
 public:
  using TSeamServerThread::TSeamServerThread;

 protected:
  bool DispatchRequest(int32_t Code, TQRVCommsRequest& Request, TQRVServerSessionManager*& Session) override {
    const bool Served = TSeamServerThread::DispatchRequest(Code, Request, Session);
    if (Served && Code == 212) SpoilRowsBlock(*Request.WriteStream(), RowsBlockSpoil().exchange(rbNone));
    return Served;
  }
};

class TRowsBlockSpoilingServer : public TQRVServerEngineManager {
 protected:
  void CreateServerThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket) override {
    std::unique_ptr<TRowsBlockSpoilingThread> Thread = Create<TRowsBlockSpoilingThread>(this, std::move(ClientSocket));
    Thread->Resume();
    Thread.release();
  }
};

class RemoteRowsBlockTest : public RemoteManagersTest {
 protected:
  void SetUp() override {
    RemoteManagersTest::SetUp();
    RowsBlockSpoil().store(rbNone);
    Engine.reset();
    auto S = Create<TRowsBlockSpoilingServer>();
    S->Settings()->SetConfigPath(Path("cfg"));
    S->SetAddress(u"127.0.0.1");
    S->SetPort(0);
    S->SetTimeout(10);
    S->AuthorizedAddresses().Add(u"127.0.0.*");
    Server = S.get();
    Engine = std::move(S);
  }
};

TEST_F(RemoteRowsBlockTest, ABlockTheCacheCannotTakeIsRefusedAndTheLastGoodOneKept) {
  StartVostrel(NumberedKeys(12));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(3);
  for (int32_t Spoil : {rbCountNotRecords, rbCountNegative, rbCountBeyondReply, rbOffsetInsideRow, rbOffsetBeyond,
                        rbEmptyWithOffset}) {
    SCOPED_TRACE("spoil " + std::to_string(Spoil));
    C->First();
    C->Next();
    C->Next();
    ASSERT_EQ(CurrentKey(*C), u"K03");
    const int32_t Number = C->RowNumber();
    const int32_t Cached = C->CachedRowsSize();
    RowsBlockSpoil().store(Spoil);
    EXPECT_EQ(remotetest::RemoteFailure([&] { C->Next(); }),
              "Vantrel Error #1003 An error occurred in the cursor stream (The stream data is truncated or invalid)");
    // Cache and status as the last sound reply left them; moves stay in it.
    EXPECT_EQ(C->RowNumber(), Number);
    EXPECT_EQ(C->CachedRowsSize(), Cached);
    EXPECT_EQ(C->RowCount(), 12);
    EXPECT_EQ(CurrentKey(*C), u"K03");
    C->Prior();
    EXPECT_EQ(CurrentKey(*C), u"K02");
    C->Next();
    EXPECT_EQ(CurrentKey(*C), u"K03");
    // The connection is sound: the next reply is taken.
    C->Next();
    EXPECT_EQ(CurrentKey(*C), u"K04");
    EXPECT_TRUE(R.Connected());
  }
}

}  // namespace
}  // namespace qrv::servertest
