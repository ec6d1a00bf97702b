/*
 * Implements the schema's table collections: they create their tables, name themselves in
 * messages, and check a new name against their own members and then against the schema's other
 * table and view collections, found through the parent schema links. A flag, kept set while a
 * collection is checking, stops the checks from going round between these collections.
 * Referenced-table lists own nothing, check nothing and mark nothing modified. They are ordered by
 * lock slot, ID or batch time stamp, and duplicates are then removed from them.
 */
#include "catalog/qrvtables.h"

#include "catalog/qrvtable.h"
#include "foundation/qrvcollate.h"

namespace qrv {

namespace {

// Class tags that ClassType and GetClassType return, one for each collection type, so a collection
// can be told apart by its class.
constexpr TQRVConfigObjectsClass TablesClass{u"Tables"};
constexpr TQRVConfigObjectsClass TemporaryTablesClass{u"TemporaryTables"};
constexpr TQRVConfigObjectsClass TablePrivilegesClass{u"TablePrivileges"};

// Turns a 64-bit difference into -1, 0 or 1 so the int32 comparer result cannot be cut short. For
// example, 5 - 2 = 3 gives 1.
int32_t Sign(int64_t Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

// An unchecked cast: the comparers rely on every member being a TQRVBaseTable.
const TQRVBaseTable* AsTable(const TQRVConfigObject* Object) { return static_cast<const TQRVBaseTable*>(Object); }

TQRVSchemaLinks* LinksOf(const TQRVConfigObjects& Collection) {
  // The schema links are the collection's parent. When the parent is something else, the
  // dynamic_cast gives null and the cross-collection checks and the change notice are skipped.
  return dynamic_cast<TQRVSchemaLinks*>(Collection.Parent());
}

// Asks another collection of the schema, unless it is this one.
void AskOther(const TQRVConfigObjects* Other, const TQRVConfigObjects& Self, const TQRVConfigObject& NewObject) {
  // A link that is null is skipped. Asking Self again would only hit its own flag and return.
  if (Other != nullptr && Other != &Self) Other->CheckDuplicate(NewObject);
}

}  // namespace

// --- TQRVBaseTables --------------------------------------------------------------------

const TQRVConfigObjectsClass& TQRVBaseTables::ClassType() { return TablesClass; }
const TQRVConfigObjectsClass& TQRVBaseTables::GetClassType() const { return TablesClass; }

void TQRVBaseTables::ResetPublishIDs() {
  for (int32_t I = 0; I < Count(); ++I) GetTable(I)->ResetPublishID();
}

std::u16string TQRVBaseTables::GetTypeName() const { return u"table"; }

std::unique_ptr<TQRVConfigObject> TQRVBaseTables::CreateObject() {
  return std::make_unique<TQRVBaseTable>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVBaseTables::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVBaseTable>(Config(), OwnerUser, Catalog());
}

void TQRVBaseTables::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  // When another collection asks back during this same check, the flag is still set, so this
  // returns at once and the mutual checks end.
  if (FCheckingDuplicates) return;
  TQRVFlagGuard Checking(FCheckingDuplicates);
  // Own members are checked first, so a clash inside this collection is found before any in the
  // other collections.
  TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  if (TQRVSchemaLinks* Links = LinksOf(*this)) {
    AskOther(Links->SchemaTemporaryTables(), *this, NewObject);
    AskOther(Links->SchemaViews(), *this, NewObject);
    AskOther(Links->SchemaTemporaryViews(), *this, NewObject);
  }
}

void TQRVBaseTables::ObjectsChanged() {
  TQRVPrivilegedCatalogObjects::ObjectsChanged();
  // The schema is told only after the base handling, so it sees this collection already changed.
  if (TQRVSchemaLinks* Links = LinksOf(*this)) Links->SchemaTablesChanged();
}

// --- TQRVTemporaryTables -------------------------------------------------------------

const TQRVConfigObjectsClass& TQRVTemporaryTables::ClassType() { return TemporaryTablesClass; }
const TQRVConfigObjectsClass& TQRVTemporaryTables::GetClassType() const { return TemporaryTablesClass; }

TQRVBaseTable* TQRVTemporaryTables::FindMaintenanceCopy(int32_t TableID) const {
  // Session tables number their IDs locally and may share the real
  // table's ID: only a copy marked as such stands for the table.
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVBaseTable* Table = GetTable(I);
    // Both tests are needed. For example, a session table with ID 7 and a maintenance copy with ID
    // 7 can both be present, and only the copy is returned. The first match wins.
    if (Table->ID() == TableID && Table->Maintenance()) return Table;
  }
  return nullptr;
}

std::u16string TQRVTemporaryTables::GetTypeName() const { return u"temporary table"; }

std::unique_ptr<TQRVConfigObject> TQRVTemporaryTables::CreateObject() {
  return std::make_unique<TQRVBaseTable>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVTemporaryTables::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVBaseTable>(Config(), OwnerUser, Catalog());
}

void TQRVTemporaryTables::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  // A maintenance copy is let through before the flag is even tested, so it never starts checks in
  // the other collections. The cast is to TQRVVirtualTable because the new object may be a table
  // or a view.
  if (const auto* Table = dynamic_cast<const TQRVVirtualTable*>(&NewObject); Table != nullptr && Table->Maintenance())
    return;
  if (FCheckingDuplicates) return;
  TQRVFlagGuard Checking(FCheckingDuplicates);
  TQRVPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  if (TQRVSchemaLinks* Links = LinksOf(*this)) {
    AskOther(Links->SchemaTables(), *this, NewObject);
    AskOther(Links->SchemaViews(), *this, NewObject);
    AskOther(Links->SchemaTemporaryViews(), *this, NewObject);
  }
}

void TQRVTemporaryTables::SetModified(bool /*Value*/) {}

// --- TQRVReferencedTables ------------------------------------------------------------

std::u16string TQRVReferencedTables::GetTypeName() const { return u"referenced table"; }
bool TQRVReferencedTables::DefaultOwnsObjects() const { return false; }
// Left empty so that a referenced list never starts the schema rebuild that
// TQRVBaseTables::ObjectsChanged would trigger.
void TQRVReferencedTables::ObjectsChanged() {}
void TQRVReferencedTables::SetModified(bool /*Value*/) {}
void TQRVReferencedTables::CheckDuplicate(const TQRVConfigObject& /*NewObject*/) const {}

int32_t CompareTablesByLockSlot(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  // A's slot is widened to 64 bits before the subtraction, so the difference stays exact however
  // far apart the two slots are.
  return Sign(static_cast<int64_t>(AsTable(A)->LockSlot()) - AsTable(B)->LockSlot());
}

int32_t CompareTablesByTimeStamp(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  // The self case answers 0 before any dependency walk.
  if (A == B) return 0;
  // The const_cast lets the comparer call the tables' members through the const pointers the sort
  // passes in.
  auto* TableA = const_cast<TQRVBaseTable*>(AsTable(A));
  auto* TableB = const_cast<TQRVBaseTable*>(AsTable(B));
  if (TableA->BatchTimeStamp() != TableB->BatchTimeStamp())
    return TableA->BatchTimeStamp() < TableB->BatchTimeStamp() ? -1 : 1;
  // Example: both tables carry the same stamp and A's foreign key leads to B, so A depends on B
  // and the result is 1, which puts A after B.
  if (TableA->DependsUponTable(TableB)) return 1;
  if (TableB->DependsUponTable(TableA)) return -1;
  return 0;
}

void TQRVReferencedTables::SortByLockSlot() { Sort(CompareTablesByLockSlot); }
void TQRVReferencedTables::SortByID() { Sort(CompareObjectsByID); }
// Not a strict weak order (an unrelated table equals both ends of a
// chain): the collection's own quicksort stays within bounds with any
// comparer that answers 0 for an object against itself, std::sort would
// not.
void TQRVReferencedTables::SortByTimeStamp() { Sort(CompareTablesByTimeStamp); }

void TQRVReferencedTables::RemoveDuplicates() {
  // Walks downward so that Delete(I) only shifts entries already visited. Example: IDs 3,3,5 at
  // I=2 keep 5; at I=1 the 3 equals its predecessor and is deleted, leaving 3,5. Only neighbours
  // are compared.
  for (int32_t I = Count() - 1; I >= 1; --I)
    if (Member(I)->ID() == Member(I - 1)->ID()) Delete(I);
}

// --- Tables and views ------------------------------------------------------------------

std::u16string TQRVVirtualTables::GetTypeName() const { return u"table or view"; }
bool TQRVVirtualTables::DefaultOwnsObjects() const { return false; }
int32_t TQRVVirtualTables::GetMaxCount() const { return MaxTableLockSlot; }

const TQRVConfigObjectsClass& TQRVTablePrivileges::ClassType() { return TablePrivilegesClass; }
const TQRVConfigObjectsClass& TQRVTablePrivileges::GetClassType() const { return TablePrivilegesClass; }

}  // namespace qrv
