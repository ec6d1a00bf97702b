// Whether a table's indexes agree with its rows, as a reader that reaches
// rows through an index relies on: every live row is entered once in each
// index under its own key, and every entry leads to a live row. Text
// indexes (one entry per word) are checked through their words.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvcreate.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvrowbinding.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"

namespace qrv::test {

// The disagreements found, one text each; empty when every index agrees
// with the rows. A walk longer than the file could hold counts as one.
inline std::vector<std::string> IndexDisagreements(TQRVTableManager& Manager) {
  std::vector<std::string> Found;
  TQRVTableReadScope Scope(Manager);
  Manager.CheckForChanges(false);
  TQRVRowsetManager& Rows = *Manager.GetRowsetManager();
  std::set<int32_t> Live;
  for (int32_t Number = 1; Number <= Rows.LastNumber(); ++Number) {
    TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(Number, false, ReadDirectionNone, 1));
    if (Row->Status() != TQRVRowsetRow::rsDeleted) Live.insert(Number);
  }
  TQRVIndexes& Indexes = *Manager.GetIndexes();
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&Rows);
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    const std::string Name = "index " + std::to_string(I) + ": ";
    const bool Text = Indexes.GetIndex(I)->IndexType() == itTextIndex;
    TQRVIndexNavigator& Navigator = *Manager.IndexNavigator(I);
    std::map<int32_t, int32_t> Entries;
    bool Changes = false;
    int64_t Walked = 0;
    for (bool More = Navigator.First(Changes); More && !Changes; More = Navigator.Next(Changes)) {
      if (++Walked > 64 * (int64_t{Rows.LastNumber()} + 16)) {
        Found.push_back(Name + "the walk does not end");
        break;
      }
      const int32_t Number = Navigator.GetRowNumber();
      ++Entries[Number];
      if (Live.count(Number) == 0) Found.push_back(Name + "an entry leads to row " + std::to_string(Number) +
                                                   ", which is not a live row");
    }
    for (int32_t Number : Live) {
      auto It = Entries.find(Number);
      if (It == Entries.end()) {
        // A text index holds no entry for a row without words.
        if (!Text) Found.push_back(Name + "row " + std::to_string(Number) + " has no entry");
        continue;
      }
      if (!Text && It->second != 1)
        Found.push_back(Name + "row " + std::to_string(Number) + " has " + std::to_string(It->second) + " entries");
      TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(Number, false, ReadDirectionNone, 1));
      TQRVRowBinding Binding(*Values, Row.Get());
      const bool Present = Text ? Manager.VerifyTextIndexKeys(*Values, Number, I) : Manager.VerifyIndexKey(*Values, Number, I);
      if (!Text) Manager.KeyValues(I)->DeleteAll();
      if (!Present) Found.push_back(Name + "row " + std::to_string(Number) + " is not found under its key");
    }
  }
  return Found;
}

}  // namespace qrv::test
