// The root of the configuration and catalog object model: every user,
// database, table, column or index is a TQRVConfigObject, and every set of
// them a TQRVConfigObjects (itself an object, so a collection has a
// parent, flags and a type word of its own).
//
// Base stream record of an object (Save/Load; integers little-endian,
// strings in the stream's string form, Booleans one byte):
//
//   order  full record                       CRC-only record
//   1      ID (int32)                        -
//   2      Name (string), if NameRequired    Name (string), if NameRequired
//   3      Description, if NameRequired      -
//   4      Hidden (Boolean)                  Hidden (Boolean)
//   5      ReadOnly (Boolean)                -
//
// Descendants call their base Save with the same CRCOnly flag and append
// their own fields; a CRC-only record carries only what shapes the stored
// data, because table files keep its CRC32 as their checksum.
//
// Names: SetName strips trailing blanks; every look-up compares names
// ignoring case and trailing blanks, so "Orders " and "ORDERS" are one.
//
// Collections: an owning collection (the default) holds its members in
// unique_ptrs, numbers their Positions and reports its changes; a
// non-owning one (a selection) only refers to objects owned elsewhere.
// Add and Insert take a member over only when they succeed; Delete and
// Remove hand it back. Whether a collection owns comes from the virtual
// DefaultOwnsObjects, which C++ cannot call from a constructor: create
// every collection through Create<T>() so that AfterConstruction()
// settles it.
//
// Model generation: every cache of resolved objects (dependents lists,
// built selections, later resolved references) records the
// configuration's ModelGeneration when it is filled and is refilled once
// that moved. The generation advances on every SetModified(true) of an
// object of the configuration and on every membership change of an
// owning collection, so no cache outlives an object it points at. Objects
// without a configuration keep no such cache: they refill every time.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvcreate.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVMemoryStream;
class TQRVConfig;
class TQRVConfigObjects;
class TQRVSelectedConfigObjects;

// The newest stream format this engine reads and writes (2.05).
inline constexpr Currency CurrentConfigVersion = Currency::FromRaw(20500);

// What a difference asks BuildAlterSQL to render.
enum TQRVAlterType : int32_t { atCreate = 0, atAlter = 1, atDrop = 2 };

class TQRVConfigObject {
 public:
  explicit TQRVConfigObject(TQRVConfig* OwnerConfig);
  virtual ~TQRVConfigObject();
  TQRVConfigObject(const TQRVConfigObject&) = delete;
  TQRVConfigObject& operator=(const TQRVConfigObject&) = delete;

  TQRVConfig* Config() const { return FConfig; }
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  int32_t NewPosition() const { return FNewPosition; }
  void SetNewPosition(int32_t Value) { FNewPosition = Value; }
  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool Value) { FLoaded = Value; }
  bool Removed() const { return FRemoved; }
  void SetRemoved(bool Value) { FRemoved = Value; }
  int32_t ID() const { return FID; }
  void SetID(int32_t Value);
  // The owning collection or object; never owned through this reference.
  TQRVConfigObject* Parent() const { return FParent; }
  void SetParent(TQRVConfigObject* Value) { FParent = Value; }

  std::u16string Name() const { return GetName(); }
  // Stores Value without its trailing blanks; an unchanged name (compared
  // exactly) marks nothing modified.
  void SetName(std::u16string_view Value);
  const std::u16string& InternalName() const { return FInternalName; }
  void SetInternalName(std::u16string Value) { FInternalName = std::move(Value); }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string_view Value);
  std::u16string TypeName() const { return GetTypeName(); }
  std::u16string ParentName() const { return GetParentName(); }
  std::u16string ParentTypeName() const { return GetParentTypeName(); }
  bool NameRequired() const { return GetNameRequired(); }
  bool NameValidation() const { return GetNameValidation(); }

  bool Hidden() const { return FHidden; }
  bool ReadOnly() const { return FReadOnly; }
  bool SystemObject() const { return FSystemObject; }
  bool Temporary() const { return FTemporary; }
  bool TemporaryForSession() const { return FTemporaryForSession; }
  virtual void SetHidden(bool Value);
  // The lock and log managers make an object read-only when its file is
  // read-only or cannot be created.
  virtual void SetReadOnly(bool Value);
  virtual void SetSystemObject(bool Value);
  virtual void SetTemporary(bool Value);
  virtual void SetTemporaryForSession(bool Value);

  // 0 ANSI, 1 Unicode, -1 outside any configuration.
  int32_t ConfigCharacterSet() const { return GetConfigCharacterSet(); }
  // The format version of the record being read or last stamped (2.05
  // is 20500); 0 outside a configuration. Catalog objects answer their
  // catalog's version.
  Currency ConfigVersion() const { return GetConfigVersion(); }
  // The one gate of every versioned field: VersionAtLeast for a field
  // that entered "with version V or later", VersionAbove for one present
  // only "above V".
  bool VersionAtLeast(Currency Version) const { return GetConfigVersion() >= Version; }
  bool VersionAbove(Currency Version) const { return GetConfigVersion() > Version; }
  bool Modified() const { return GetModified(); }
  // The engine's CRC-32 (the complement of the usual one) of the
  // object's CRC-only record; table files keep it as their checksum.
  uint32_t CRC32() const { return GetCRC32(); }
  uint32_t GetCRC32() const;
  int64_t MemorySize() const { return GetMemorySize(); }
  int32_t MemoryCount() const { return GetMemoryCount(); }

  // The objects that refer to this one (non-owning, created on first use).
  TQRVSelectedConfigObjects& Dependencies() { return GetDependencies(); }
  bool HasDependencies() const { return GetHasDependencies(); }
  bool HasMutualDependencies() { return GetHasMutualDependencies(); }
  TQRVConfigObject* DependencyParentObject() { return GetDependencyParentObject(); }
  bool DependenciesSet() const { return FDependenciesSet; }
  void SetDependenciesSet(bool Value) { FDependenciesSet = Value; }
  int32_t DependencyOrder() const { return FDependencyOrder; }
  void SetDependencyOrder(int32_t Value) { FDependencyOrder = Value; }

  // A message about this object: Short with (type word, Name, Tail...),
  // or Long with (type word, Name, parent type word, parent name,
  // Tail...) when both parent words are non-empty. Name is passed because
  // some messages quote a searched or rejected name, not the stored one.
  std::u16string FormatObjectMsg(std::u16string_view Short, std::u16string_view Long, std::u16string_view Name,
                                 std::initializer_list<std::u16string_view> Tail = {}) const;

  // Error 100 about this object, carrying Line and Column.
  [[noreturn]] virtual void RaiseMetadataError(std::u16string_view Message, int32_t Line, int32_t Column) const;
  virtual int32_t GetConfigCharacterSet() const;
  virtual Currency GetConfigVersion() const;
  virtual bool GetModified() const;
  // Advances the configuration's model generation (Value true), then
  // passes Value on only for an object with a configuration and a parent
  // that is neither a system nor a temporary object.
  virtual void SetModified(bool Value);
  // Error 406 naming the rejected name.
  [[noreturn]] virtual void RaiseInvalidNameError(std::u16string_view Name) const;
  virtual std::u16string GetName() const;
  virtual bool GetNameRequired() const;
  virtual bool GetNameValidation() const;
  virtual std::u16string GetTypeName() const;
  virtual std::u16string GetParentName() const;
  virtual std::u16string GetParentTypeName() const;
  // Error 200.
  [[noreturn]] virtual void RaiseSystemObjectError() const;
  // Drops what the object resolved about the objects around it: the base
  // forgets its dependents list, subclasses their cached references.
  virtual void ResetDependencies();
  virtual bool GetHasDependencies() const;
  virtual bool GetHasMutualDependencies();
  virtual TQRVSelectedConfigObjects& GetDependencies();
  // Referable classes ask every collection that may refer to them to
  // call AddDependentTo / RenameReference / DropReference on its members.
  virtual void CollectDependents();
  virtual void RenameDependents(std::u16string_view NewName);
  virtual void ChangeDependentIDs(int32_t NewID);
  virtual void DropDependents();
  // The object a dependent stands for (a column answers its table).
  virtual TQRVConfigObject* GetDependencyParentObject();
  // An object that refers to Object adds itself to Object's dependents.
  virtual void AddDependentTo(TQRVConfigObject& Object);
  virtual void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID);
  virtual void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName);
  virtual void DropReference(TQRVConfigObject& Object);
  // Error 201: this object cannot undergo OperationName ("dropped",
  // "altered", "renamed", …) because Dependent refers to it.
  [[noreturn]] virtual void RaiseDependencyError(const TQRVConfigObject& Dependent,
                                                 std::u16string_view OperationName) const;
  virtual bool IsDependency(const TQRVConfigObject* Object);
  // A visible object joins Selection with DependencyOrder 0.
  virtual void AddToSelection(TQRVSelectedConfigObjects& Selection);
  // Renders the alter text GetAlterSQL answers for a difference entry.
  virtual void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator);
  virtual void AssignNewID();
  virtual int64_t GetMemorySize() const;
  virtual int32_t GetMemoryCount() const;
  virtual bool IsValidName(std::u16string_view Name) const;
  // Name required and not empty; when validated, an identifier of at most
  // 40 characters (any length for a temporary object).
  virtual void ValidateName(std::u16string_view Name) const;
  virtual void Reset();
  // Draws a fresh ID and tells the dependents about it.
  virtual void ResetID();
  // Copies Position, ID, Name, Description, Hidden and ReadOnly.
  virtual void Assign(const TQRVConfigObject& FromObject, bool CopyReferences);
  // Equal IDs (when CompareID), names ignoring case and trailing blanks,
  // descriptions exactly.
  virtual bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const;
  // The same class and the same name ignoring case.
  virtual bool Same(const TQRVConfigObject& ObjectToCompare) const;
  virtual void Save(TQRVMemoryStream& Stream, bool CRCOnly);
  virtual void Load(TQRVMemoryStream& Stream);
  virtual void Validate();
  virtual void Compile();
  virtual void Decompile();
  void CheckSystemObject() const;
  // Collects the dependents once per model generation.
  virtual void UpdateDependencies();
  // Error 201 naming the first dependent in ID order.
  virtual void CheckDependencies(std::u16string_view OperationName);
  virtual void AlterDependencies(std::u16string_view NewName);
  virtual void DropDependencies();
  // True when one of the dependents (the unranked ones when OrderedOnly)
  // is SourceObject or stands for it.
  virtual bool DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly);
  virtual std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly);
  virtual std::u16string GetPostCreateSQL();
  virtual std::u16string GetAlterSQL();
  virtual std::u16string GetPreDropSQL();
  virtual std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly);

  // The int32 at the stream's position; the position stays where it was.
  static int32_t PeekID(TQRVMemoryStream& Stream);
  // Error 100 for a record written by a newer engine than this one.
  void CheckVersion(Currency Version) const;
  // Without the trailing blanks, then without trailing CR LF pairs.
  static std::u16string TrimSQLText(std::u16string_view Text);

 protected:
  // The setters' rule: a field changes, and the object is marked modified,
  // only when the new value differs.
  template <class TField, class TValue>
  void SetField(TField& Field, const TValue& Value) {
    if (Field == Value) return;
    Field = Value;
    SetModified(true);
  }
  // Whether a cache filled at Generation still describes the model.
  bool CacheCurrent(uint64_t Generation) const;
  // The generation a cache filled now records.
  uint64_t CurrentGeneration() const;

 private:
  TQRVConfig* FConfig = nullptr;
  int32_t FPosition = -1;
  int32_t FNewPosition = 0;
  bool FLoaded = false;
  bool FRemoved = false;
  int32_t FID = 0;
  TQRVConfigObject* FParent = nullptr;
  std::u16string FName;
  std::u16string FInternalName;
  std::u16string FDescription;
  bool FHidden = false;
  bool FReadOnly = false;
  bool FSystemObject = false;
  bool FTemporary = false;
  bool FTemporaryForSession = false;
  std::unique_ptr<TQRVSelectedConfigObjects> FDependencies;
  bool FProcessingDependencies = false;
  bool FDependenciesSet = false;
  uint64_t FDependenciesGeneration = 0;
  int32_t FDependencyOrder = 0;
};

// Class-level answers of a collection class (its "class of" reference).
struct TQRVConfigObjectsClass {
  // Name of the system information table of this kind; empty when none.
  std::u16string_view TableName;
  std::u16string GetTableName() const { return std::u16string(TableName); }
};

class TQRVConfigObjects : public TQRVConfigObject {
 public:
  // The smallest member record of a collection's stream: an ID and the
  // Hidden and ReadOnly flags. Member counts read from a stream are
  // checked against it.
  static constexpr int32_t MinMemberRecordSize = 6;

  explicit TQRVConfigObjects(TQRVConfig* OwnerConfig);
  ~TQRVConfigObjects() override;

  // Settles OwnsObjects from DefaultOwnsObjects; Create<T>() calls it.
  virtual void AfterConstruction();

  bool OwnsObjects() const { return FOwnsObjects; }
  int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
  // Growing fills the new slots with GetNewObject members; shrinking
  // frees the trailing members.
  void SetCount(int32_t Value);
  // Raises "List index out of bounds (%s)" outside 0 .. Count - 1.
  TQRVConfigObject* Objects(int32_t Index) const;

  // The class descriptor; GetTableName answers through it.
  static const TQRVConfigObjectsClass& ClassType();
  virtual const TQRVConfigObjectsClass& GetClassType() const;
  std::u16string GetTableName() const { return GetClassType().GetTableName(); }

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetParentName() const override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  void AddToSelection(TQRVSelectedConfigObjects& Selection) override;
  void Compile() override;
  void Decompile() override;
  void Reset() override;
  void AssignNewID() override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void ResetID() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  // Record of a collection: int32 count of the members that are not
  // system objects, then each such member's record. A non-owning
  // collection writes and reads nothing.
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Merges by ID: a member whose ID is in the stream is kept (the very
  // object) and reloaded in stream order after the system members; new
  // IDs get new members; members not in the stream are reported to the
  // configuration and freed. A count the stream cannot hold changes
  // nothing.
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  bool DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) override;
  // The members' texts (hidden members and empty texts skipped) joined by
  // GetCreateSQLSeparator.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // A new member of the collection's element class, not yet added; none
  // in the base.
  virtual std::unique_ptr<TQRVConfigObject> CreateObject();
  virtual void CheckDuplicate(const TQRVConfigObject& NewObject) const;
  virtual bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const;
  // Error 400 naming the existing member.
  [[noreturn]] virtual void RaiseAlreadyExistsError(const TQRVConfigObject& Object) const;
  [[noreturn]] virtual void RaiseIDNotFoundError(int32_t ID) const;
  [[noreturn]] virtual void RaiseNameNotFoundError(std::u16string_view Name) const;
  // Error 405 ending in GetMaxCount.
  [[noreturn]] virtual void RaiseMaxCountError() const;
  virtual int32_t GetMaxCount() const;
  virtual bool DefaultOwnsObjects() const;
  // Called at the end of every change of the membership.
  virtual void ObjectsChanged();
  virtual TQRVConfigObject* FindByID(int32_t SearchID, bool RaiseException) const;
  // Names compare ignoring case and trailing blanks on both sides.
  virtual TQRVConfigObject* FindByName(std::u16string_view SearchName, bool RaiseException) const;
  virtual TQRVConfigObject* FindByInternalName(std::u16string_view SearchName, bool RaiseException) const;
  virtual void Clear();
  // CreateObject with Parent and the collection's SystemObject, Temporary
  // and TemporaryForSession; the object is not added.
  virtual std::unique_ptr<TQRVConfigObject> GetNewObject();
  // Appends NewObject. An owning collection takes it over only when Add
  // succeeds: on an error (limit, duplicate, invalid name) the collection
  // is unchanged and NewObject still holds the object.
  virtual TQRVConfigObject* Add(std::unique_ptr<TQRVConfigObject>&& NewObject);
  // The same for a unique_ptr of a member class.
  template <class T>
    requires std::derived_from<T, TQRVConfigObject> && (!std::same_as<T, TQRVConfigObject>)
  T* Add(std::unique_ptr<T>&& NewObject) {
    return TakeOver(NewObject, [&](std::unique_ptr<TQRVConfigObject>&& Obj) { return Add(std::move(Obj)); });
  }
  // Appends a reference; only a non-owning collection accepts one.
  void Add(TQRVConfigObject* Reference);
  // As Add, at InsertPos (0 .. Count); later members are renumbered.
  virtual TQRVConfigObject* Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject);
  template <class T>
    requires std::derived_from<T, TQRVConfigObject> && (!std::same_as<T, TQRVConfigObject>)
  T* Insert(int32_t InsertPos, std::unique_ptr<T>&& NewObject) {
    return TakeOver(NewObject,
                    [&](std::unique_ptr<TQRVConfigObject>&& Obj) { return Insert(InsertPos, std::move(Obj)); });
  }
  void Insert(int32_t InsertPos, TQRVConfigObject* Reference);
  // Error 406 or 400 when ObjectToRename may not take NewName: the name
  // is checked with the renamed object's own rules, and no other member
  // may have it.
  virtual void CheckRename(const TQRVConfigObject& ObjectToRename, std::u16string_view NewName) const;
  // Takes the member out; an owning collection hands it back (not freed)
  // and renumbers the Positions after it, a non-owning one answers null.
  virtual std::unique_ptr<TQRVConfigObject> Delete(int32_t DeletePos);
  virtual std::u16string GetCreateSQLSeparator() const;

  // Owning: Delete at its position, mark it Removed and hand it back.
  // Non-owning: forgets the last occurrence.
  std::unique_ptr<TQRVConfigObject> Remove(TQRVConfigObject* ObjectToRemove);

  using TCompareFunction = int32_t (*)(const TQRVConfigObject*, const TQRVConfigObject*);
  // Quicksort in place (not stable); Positions are not renumbered.
  void Sort(TCompareFunction CompareFunction);
  // Prefix followed by the first number from 1 that no member's name has.
  std::u16string GetUniqueName(std::u16string_view Prefix) const;
  // Prefix followed by the next process-wide internal-name number, made
  // an identifier; no member's internal name equals it.
  std::u16string GetUniqueInternalName(std::u16string_view Prefix) const;

 protected:
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
  // What GetNewObject does to a new member: Parent and the collection's
  // SystemObject, Temporary and TemporaryForSession flags.
  void PrepareNewObject(TQRVConfigObject& Obj);
  int32_t LastLocalID() const { return FLastLocalID; }
  void SetLastLocalID(int32_t Value) { FLastLocalID = Value; }
  // A member at Index without the range check, for loops over 0..Count-1.
  TQRVConfigObject* Member(int32_t Index) const { return FObjects[static_cast<size_t>(Index)]; }

 private:
  template <class T, class F>
  static T* TakeOver(std::unique_ptr<T>& NewObject, F&& Call) {
    std::unique_ptr<TQRVConfigObject> Obj(NewObject.release());
    try {
      auto* Added = Call(std::move(Obj));
      return static_cast<T*>(Added);
    } catch (...) {
      NewObject.reset(static_cast<T*>(Obj.release()));
      throw;
    }
  }
  std::u16string JoinMemberSQL(std::u16string (TQRVConfigObject::*Text)(bool, bool), bool IncludeDependentObjects,
                               bool DependentObjectsOnly);
  TQRVConfigObject* Place(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>& NewObject);
  std::unique_ptr<TQRVConfigObject> NewMemberForLoad();
  void FreeObjects() noexcept;
  void Reserve(size_t Needed);
  // A membership change of an owning collection moves the model
  // generation.
  void MembershipChanged();
  void RequireNonOwning() const;

  // Members in order; owned (freed by this collection) exactly when
  // FOwnsObjects. Kept as raw pointers so that a non-owning selection
  // shares the code; an owning collection takes them from and hands them
  // back as unique_ptrs only.
  std::vector<TQRVConfigObject*> FObjects;
  bool FOwnsObjects = true;
  int32_t FLastLocalID = 0;
};

int32_t CompareObjectsByID(const TQRVConfigObject* A, const TQRVConfigObject* B);
int32_t CompareObjectsByDependencyOrder(const TQRVConfigObject* A, const TQRVConfigObject* B);

// A non-owning list of objects picked from the model, built once per model
// generation and put into dependency order (referenced objects first).
// An object that keeps the list of the objects it refers to in a selection
// (with itself as the selection's Parent) forwards AddDependentTo and
// ChangeReferencedID to it.
class TQRVSelectedConfigObjects : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  bool DefaultOwnsObjects() const override;
  // Adds the selection's Parent to Object's dependents when Object is
  // among the members.
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  void Clear() override;

  // Fills the selection; nothing in the base.
  virtual void CollectObjects();
  // A new object of Object's kind in the structure behind the selection,
  // not added anywhere; none in the base.
  virtual std::unique_ptr<TQRVConfigObject> CreateObjectLike(const TQRVConfigObject& Object);

  TQRVConfigObject* GetConfigObject(int32_t Index) const { return Objects(Index); }
  bool Built() const { return FBuilt; }
  void SortByID();
  // Ranks the members 1..Count so that an object comes after every
  // unranked object it refers to, unless they refer to each other.
  void SetDependencyOrder();
  void SortByDependencyOrder();
  // Drops a member whose ID equals its predecessor's (sorted by ID first).
  void RemoveDuplicates();
  // Collects, sorts and ranks the members unless the selection was built
  // in the current model generation.
  void Build();

 private:
  bool FBuilt = false;
  uint64_t FBuiltGeneration = 0;
};

// The objects to create, alter and drop to turn a source selection into a
// target selection, each with its alter text. Owns only the objects it
// created for the creation entries.
class TQRVConfigObjectsDifference : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;
  ~TQRVConfigObjectsDifference() override;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  // Forgets the entries and frees the objects an earlier Build created.
  void Clear() override;
  // Creations and alterations in target dependency order, then drops in
  // reverse source dependency order.
  virtual void Build(TQRVSelectedConfigObjects& SourceObjects, TQRVSelectedConfigObjects& TargetObjects,
                     char16_t StatementTerminator);
  int32_t NewObjectCount() const { return static_cast<int32_t>(FNewObjects.size()); }

 private:
  std::vector<std::unique_ptr<TQRVConfigObject>> FNewObjects;
};

// Names the information table that lists which object depends on which.
class TQRVDependencies : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

}  // namespace qrv
