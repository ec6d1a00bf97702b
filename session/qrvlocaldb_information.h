// What the loaders of the Information tables share: the row writer that
// fills one table, the viewing user's visibility rules and the columns
// that describe a data type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVAuthorization;
class TQRVConfig;
class TQRVConfigObject;
class TQRVPrivilegedConfigObject;
class TQRVPrivilege;
class TQRVPrivileges;
class TQRVRowsetRow;
class TQRVRowsetRowValues;
class TQRVStorageSessionManager;
class TQRVTableManager;
class TQRVUser;
class TQRVValue;
class TQRVVirtualTable;

// One row buffer over the table's columns: Begin clears it, the setters
// fill columns by name (a text too long for its column is cut), Post
// inserts it. A column never set stays NULL.
class TQRVInformationRow {
 public:
  explicit TQRVInformationRow(TQRVTableManager& TableManager);
  ~TQRVInformationRow();
  TQRVInformationRow(const TQRVInformationRow&) = delete;
  TQRVInformationRow& operator=(const TQRVInformationRow&) = delete;

  void Begin();
  void Text(std::u16string_view Column, std::u16string_view Value);
  // Only a non-empty text: empty descriptions and scripts stay NULL.
  void TextWhenSet(std::u16string_view Column, std::u16string_view Value);
  void Integer(std::u16string_view Column, int32_t Value);
  void BigInt(std::u16string_view Column, int64_t Value);
  void Boolean(std::u16string_view Column, bool Value);
  void Version(std::u16string_view Column, Currency Value);
  void TimeStamp(std::u16string_view Column, int64_t Value);
  void Date(std::u16string_view Column, int32_t Value);
  void Time(std::u16string_view Column, int32_t Value);
  void Post();

 private:
  TQRVValue& Value(std::u16string_view Column);

  TQRVTableManager& FManager;
  std::unique_ptr<TQRVRowsetRow> FRow;
  std::unique_ptr<TQRVRowsetRowValues> FValues;
};

// The rules a load filters by. An administrator sees everything; anyone
// else sees the tables, views and routines that carry Select or Execute
// for him, and what belongs to them.
class TQRVInformationViewer {
 public:
  TQRVInformationViewer(TQRVConfig* Config, TQRVUser* Viewer);

  TQRVUser* User() const { return FUser; }
  bool Administrator() const { return FAdministrator; }
  // The object itself is visible.
  bool Sees(TQRVPrivilegedConfigObject& Object) const;
  // The object, or for a part of one (column, index, constraint, ...) the
  // privileged object it belongs to, is visible.
  bool SeesOwner(TQRVConfigObject& Object) const;
  // Definitions and scripts of views and routines: administrators and
  // the owner only.
  bool SeesDefinition(TQRVPrivilegedConfigObject& Object) const;
  // A grant that names a grantee; for anyone but an administrator one to
  // the viewer or to a role he holds.
  bool SeesPrivilege(TQRVPrivilege& Privilege) const;
  // True for views and routines, whose scripts only SeesDefinition may
  // read.
  static bool HidesDefinition(TQRVConfigObject& Object);
  // The privileged object that Object is or belongs to; nil when none.
  static TQRVPrivilegedConfigObject* OwningObject(TQRVConfigObject& Object);

 private:
  TQRVUser* FUser = nullptr;
  bool FAdministrator = false;
};

// The fill of one system table in a batch of its manager: emptied
// (constraints ignored), Table's loader run, the batch ended. A failing
// loader aborts the batch, marks the table not loaded and is raised.
void FillSystemTableBatch(TQRVTableManager& TableManager);

// CreateSQL and DropSQL of a part of a table or view (column, index,
// constraint, trigger), neither with its dependent objects.
void SetInformationPartScripts(TQRVInformationRow& Row, TQRVConfigObject& Part);
// ErrorCode and ErrorMessage of a column or constraint that has its own
// error; nothing for code 0.
void SetInformationError(TQRVInformationRow& Row, int32_t ErrorCode, std::u16string_view ErrorMessage);

// The session's name for a collation id (the configuration's when there
// is no session).
std::u16string InformationCollationName(TQRVStorageSessionManager* Session, TQRVConfig* Config, int32_t Collation);

// Type, Collation, Length, Precision and Scale of one data type; integer
// types give no Scale when IntegerScale is False.
void SetInformationTypeColumns(TQRVInformationRow& Row, TQRVStorageSessionManager* Session, TQRVConfig* Config,
                               int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale, int32_t Collation,
                               bool IntegerScale = true);

// Name, Privilege, GrantedTo and GrantedBy of each grant of Privileges
// the viewer may see, under ObjectName.
void LoadInformationPrivileges(TQRVInformationRow& Row, const TQRVInformationViewer& Viewer,
                               std::u16string_view ObjectName, TQRVPrivileges& Privileges);

// One row per column of every index of Table that is not hidden: the
// table's name under OwnerColumn, IndexName, ColumnName (the source
// column), Descending, Collation (text columns only) and OrdinalPos
// from 0.
void LoadInformationIndexColumns(TQRVInformationRow& Row, TQRVStorageSessionManager* Session, TQRVConfig* Config,
                                 std::u16string_view OwnerColumn, TQRVVirtualTable& Table);

}  // namespace qrv
