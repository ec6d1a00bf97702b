// One round of the load generator on the table manager of "VideoList",
// shared by the round tests, their helper process and the benchmark: the
// key of the drawn N is looked up in the primary-key index; a row found is
// locked and refreshed, gets M3UFileID and UpdateDate and is updated and
// unlocked; otherwise a new row of fixed test values is inserted (its ID
// left NULL, so the identity fills it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "qrvgenround_draws.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"

namespace qrv::test {

struct GenRoundOutcome {
  bool Inserted = false;
  int32_t RowNumber = 0;
  int32_t ID = 0;
  std::string Name;
  std::string Key;
};

// The values of one round over a row's values: the positions of the 17
// columns the generator fills, the run's fixed date and time values
// converted once, and a new row of the generator's values.
class GenRoundValues {
 public:
  enum TColumn {
    ID, Channel, M3U, Name, UrlColumn, Image, UserName, UserPath, Studio, StudioPath, Active, Duration, DurationTime,
    ReleaseDate, CreateDate, UpdateDate, VideoKey, ColumnCount
  };
  TQRVValue& Value(TColumn Column) { return *FValues->Items(FPos[Column]); }

 protected:
  // Positions from Columns; the fixed values are converted through
  // Values, which are left holding them. Stamp: the run's time stamp, as a
  // TIMESTAMP literal.
  void Bind(TQRVColumns& Columns, TQRVValues& Values, std::u16string_view Stamp) {
    FValues = &Values;
    for (int32_t I = 0; I < ColumnCount; ++I)
      FPos[I] = static_cast<TQRVColumn*>(Columns.FindByName(ColumnNames[I], true))->Position();
    Value(ReleaseDate).SetAsString(u"2012-10-05 15:23:45.000");
    FReleaseDate = Value(ReleaseDate).AsTimeStamp();
    Value(DurationTime).SetAsString(u"00:05:35.000");
    FDurationTime = Value(DurationTime).AsTime();
    Value(UpdateDate).SetAsString(Stamp);
    FStamp = Value(UpdateDate).AsTimeStamp();
  }
  // The 17 values of a new row for N (its ID NULL, for the identity).
  void FillNewRow(uint32_t N, const std::string& Url, const std::string& Key) {
    Value(ID).SetNull(true);
    Value(Channel).SetAsAnsiString("CHANNEL");
    Value(M3U).SetAsInteger(1);
    Value(Name).SetAsAnsiString(GenRoundName(N));
    Value(UrlColumn).SetAsAnsiString(Url);
    Value(Image).SetAsAnsiString(Url + ".jpg");
    Value(UserName).SetAsAnsiString("testuser");
    Value(UserPath).SetAsAnsiString("/testuser/");
    Value(Studio).SetAsAnsiString("Teststudio");
    Value(StudioPath).SetAsAnsiString("/teststudio/");
    Value(Active).SetAsBoolean(true);
    Value(Duration).SetAsAnsiString("05:35");
    Value(DurationTime).SetAsTime(FDurationTime);
    Value(ReleaseDate).SetAsTimeStamp(FReleaseDate);
    Value(CreateDate).SetAsTimeStamp(FStamp);
    Value(UpdateDate).SetAsTimeStamp(FStamp);
    Value(VideoKey).SetAsAnsiString(Key);
  }
  // M3UFileID and UpdateDate of an edit.
  void FillEdit(int32_t M3UFileID) {
    Value(M3U).SetAsInteger(M3UFileID);
    Value(UpdateDate).SetAsTimeStamp(FStamp);
  }
  // An edit whose two values stand for one number: UpdateDate is the run's
  // stamp plus M3UFileID - 1 milliseconds (as in a new row: 1 and the
  // stamp), so that a row mixed of two writes shows.
  void FillPairedEdit(int32_t M3UFileID) {
    Value(M3U).SetAsInteger(M3UFileID);
    Value(UpdateDate).SetAsTimeStamp(FStamp + M3UFileID - 1);
  }

 public:
  // Whether the values bound hold a pair as FillPairedEdit (or a new row)
  // writes it.
  bool PairIntact() {
    return !Value(M3U).GetNull() && !Value(UpdateDate).GetNull() &&
           Value(UpdateDate).AsTimeStamp() == FStamp + Value(M3U).AsInteger() - 1;
  }

 protected:

 private:
  static constexpr const char16_t* ColumnNames[ColumnCount] = {
      u"ID",         u"Channel",  u"M3UFileID",    u"Name",        u"Url",        u"Image",
      u"UserName",   u"UserPath", u"Studio",       u"StudioPath",  u"Active",     u"Duration",
      u"DurationTime", u"ReleaseDate", u"CreateDate", u"UpdateDate", u"VideoKey"};

  TQRVValues* FValues = nullptr;
  int32_t FPos[ColumnCount] = {};
  int64_t FStamp = 0;
  int64_t FReleaseDate = 0;
  int32_t FDurationTime = 0;
};

class GenRoundTable : public GenRoundValues {
 public:
  // Stamp: the run's time stamp, as a TIMESTAMP literal.
  explicit GenRoundTable(TQRVTableManager& Manager, std::u16string_view Stamp = u"2026-12-12 12:00:00.000")
      : FManager(Manager), FRow(Manager.CreateNewRow()), FValues(Create<TQRVRowsetRowValues>(Manager.GetRowsetManager())) {
    FValues->SetRow(FRow.get());
    TQRVBaseTable& Table = *Manager.Table();
    FKeyIndex = Table.Indexes().GetIndexNumberForType(itPrimaryKey);
    FValues->Clear();
    Bind(Table.Columns(), *FValues, Stamp);
    FValues->Clear();
  }
  ~GenRoundTable() { FValues->SetRow(nullptr); }
  GenRoundTable(const GenRoundTable&) = delete;
  GenRoundTable& operator=(const GenRoundTable&) = delete;

  TQRVTableManager& Manager() const { return FManager; }
  // The owner of the row locks the rounds take.
  void* Owner() { return this; }

  // The stored row of Key, read into the round's row; False when absent.
  bool Find(const std::string& Key, int32_t& RowNumber) {
    FValues->Clear();
    Value(VideoKey).SetAsAnsiString(Key);
    TQRVTableReadScope Scope(FManager, true);
    FManager.CheckForChanges(false);
    if (!FManager.FindRowByKey(*FRow, *FValues, true, FKeyIndex)) return false;
    FValues->Reset();
    RowNumber = FRow->Number();
    return true;
  }
  // Locks the found row (1005 when busy, 1007/1008 when it changed) for
  // the rounds' owner.
  void Lock(int32_t RowNumber) {
    FManager.LockAndRefresh(Owner(), RowNumber, FRow->Version(), FRow->UpdateCounter(), false, false, false);
  }
  // Reads the row again after the lock, as a cursor's Edit does.
  void Reread(int32_t RowNumber) {
    TQRVTableReadScope Scope(FManager, true);
    FManager.CheckForChanges(false);
    FManager.ReadRowByNumber(RowNumber, *FRow);
    FValues->Reset();
  }
  // Releases the lock on a row (also when nothing else is to be done);
  // never raises.
  void UnlockQuietly(int32_t RowNumber) {
    try {
      FManager.Unlock(RowNumber);
    } catch (...) {
    }
  }
  // M3UFileID and UpdateDate of the row read last, written back.
  void Edit(int32_t RowNumber, int32_t M3UFileID) {
    FillEdit(M3UFileID);
    int32_t Counter = FRow->UpdateCounter();
    FManager.Update(Owner(), *FValues, RowNumber, FRow->Version(), Counter);
  }

  // The whole round for N. Errors go on (a lost insert race is 1004, a
  // busy row 1005): the caller may run the round again.
  GenRoundOutcome Round(uint32_t N) {
    GenRoundOutcome Out;
    const std::string Url = GenRoundUrl(N);
    Out.Key = GenRoundKey(Url);
    int32_t RowNumber = 0;
    if (Find(Out.Key, RowNumber)) {
      Lock(RowNumber);
      try {
        Reread(RowNumber);
        Edit(RowNumber, 1);
      } catch (...) {
        UnlockQuietly(RowNumber);
        throw;
      }
      FManager.Unlock(RowNumber);
      Out.RowNumber = RowNumber;
    } else {
      FValues->Clear();
      FillNewRow(N, Url, Out.Key);
      int32_t Version = 0, Counter = 0;
      FManager.Insert(*FValues, RowNumber, Version, Counter, false);
      Out.Inserted = true;
      Out.RowNumber = RowNumber;
    }
    Out.ID = Value(ID).AsInteger();
    Out.Name = Value(Name).AsAnsiString();
    return Out;
  }

  // The row read or written last.
  TQRVRowsetRow& Row() { return *FRow; }
  TQRVRowsetRowValues& Values() { return *FValues; }
  int32_t KeyIndex() const { return FKeyIndex; }

 private:
  TQRVTableManager& FManager;
  std::unique_ptr<TQRVRowsetRow> FRow;
  std::unique_ptr<TQRVRowsetRowValues> FValues;
  int32_t FKeyIndex = 0;
};

}  // namespace qrv::test
