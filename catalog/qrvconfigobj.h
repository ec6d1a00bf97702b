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
// Collections: an owning collection (the default) frees its members, numbers
// their Positions and reports its changes; a non-owning one (a selection)
// only refers to objects owned elsewhere. Whether a collection owns comes
// from the virtual DefaultOwnsObjects, which C++ cannot call from a
// constructor: create every collection through Create<T>() so that
// AfterConstruction() settles it.
#pragma once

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
class TQRVSelectedConfigObjects;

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
  // The configuration's format version (2.05 is 20500); 0 outside one.
  Currency ConfigVersion() const { return GetConfigVersion(); }
  bool Modified() const { return GetModified(); }

  // The objects that refer to this one (non-owning, created on first use).
  TQRVSelectedConfigObjects& Dependencies() { return GetDependencies(); }
  bool HasDependencies() const { return GetHasDependencies(); }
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
  virtual void SetModified(bool Value);
  // Error 406 naming the rejected name.
  [[noreturn]] virtual void RaiseInvalidNameError(std::u16string_view Name) const;
  virtual std::u16string GetName() const;
  virtual bool GetNameRequired() const;
  virtual bool GetNameValidation() const;
  virtual std::u16string GetTypeName() const;
  virtual std::u16string GetParentName() const;
  virtual std::u16string GetParentTypeName() const;
  // Drops what the object resolved about the objects around it: the base
  // forgets its dependency list, subclasses their cached references.
  virtual void ResetDependencies();
  virtual bool GetHasDependencies() const;
  virtual TQRVSelectedConfigObjects& GetDependencies();
  virtual void AssignNewID();
  virtual bool IsValidName(std::u16string_view Name) const;
  virtual void ValidateName(std::u16string_view Name) const;
  virtual void Reset();
  // Copies Position, ID, Name, Description, Hidden and ReadOnly.
  virtual void Assign(const TQRVConfigObject& FromObject, bool CopyReferences);
  // Equal IDs (when CompareID), names ignoring case and trailing blanks,
  // descriptions exactly.
  virtual bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const;
  virtual void Save(TQRVMemoryStream& Stream, bool CRCOnly);
  virtual void Load(TQRVMemoryStream& Stream);
  virtual void Validate();

  // The int32 at the stream's position; the position stays where it was.
  static int32_t PeekID(TQRVMemoryStream& Stream);

 protected:
  // The setters' rule: a field changes, and the object is marked modified,
  // only when the new value differs.
  template <class TField, class TValue>
  void SetField(TField& Field, const TValue& Value) {
    if (Field == Value) return;
    Field = Value;
    SetModified(true);
  }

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
  bool FDependenciesSet = false;
  int32_t FDependencyOrder = 0;
};

class TQRVConfigObjects : public TQRVConfigObject {
 public:
  explicit TQRVConfigObjects(TQRVConfig* OwnerConfig);
  ~TQRVConfigObjects() override;

  // Settles OwnsObjects from DefaultOwnsObjects; Create<T>() calls it.
  virtual void AfterConstruction();

  bool OwnsObjects() const { return FOwnsObjects; }
  int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
  // The caller keeps Index below Count.
  TQRVConfigObject* Objects(int32_t Index) const { return FObjects[static_cast<size_t>(Index)]; }

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetParentName() const override;
  void AssignNewID() override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  // Record of a collection: int32 count of the members that are not
  // system objects, then each such member's record. A non-owning
  // collection writes and reads nothing.
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Merges by ID: a member whose ID is in the stream is kept (the very
  // object) and reloaded in stream order after the system members; new
  // IDs get new members; members not in the stream are freed.
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;

  // A new member of the collection's element class, not yet added; none
  // in the base.
  virtual std::unique_ptr<TQRVConfigObject> CreateObject();
  virtual void CheckDuplicate(const TQRVConfigObject& NewObject) const;
  virtual bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const;
  [[noreturn]] virtual void RaiseAlreadyExistsError(const TQRVConfigObject& Object) const;
  [[noreturn]] virtual void RaiseIDNotFoundError(int32_t ID) const;
  [[noreturn]] virtual void RaiseNameNotFoundError(std::u16string_view Name) const;
  [[noreturn]] virtual void RaiseMaxCountError() const;
  virtual int32_t GetMaxCount() const;
  virtual bool DefaultOwnsObjects() const;
  // Called at the end of every change of the membership.
  virtual void ObjectsChanged();
  virtual TQRVConfigObject* FindByID(int32_t SearchID, bool RaiseException) const;
  // Names compare ignoring case and trailing blanks on both sides.
  virtual TQRVConfigObject* FindByName(std::u16string_view SearchName, bool RaiseException) const;
  virtual void Clear();
  // CreateObject with Parent and the collection's SystemObject, Temporary
  // and TemporaryForSession; the object is not added.
  virtual std::unique_ptr<TQRVConfigObject> GetNewObject();
  // Appends NewObject. An owning collection takes it over only when Add
  // succeeds: on an error (limit, duplicate, invalid name) the caller
  // still owns it.
  virtual void Add(TQRVConfigObject* NewObject);
  // Takes the member out without freeing it; an owning collection
  // renumbers the Positions after it.
  virtual void Delete(int32_t DeletePos);

  // Add for an object the caller holds in a unique_ptr: ownership passes
  // (to an owning collection) only when the add succeeds.
  template <class T>
  T* AddObject(std::unique_ptr<T>& NewObject) {
    T* Obj = NewObject.get();
    Add(Obj);
    if (FOwnsObjects) NewObject.release();
    return Obj;
  }
  // Owning: Delete at its position and mark it Removed (not freed; the
  // caller takes it over). Non-owning: forgets the last occurrence.
  void Remove(TQRVConfigObject* ObjectToRemove);

  using TCompareFunction = int32_t (*)(const TQRVConfigObject*, const TQRVConfigObject*);
  // Sorts in place (not stable); Positions are not renumbered.
  void Sort(TCompareFunction CompareFunction);

 protected:
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
  std::vector<TQRVConfigObject*>& ObjectArray() { return FObjects; }

 private:
  std::unique_ptr<TQRVConfigObject> NewMemberForLoad();
  void FreeObjects() noexcept;
  void Reserve(size_t Needed);

  // Members in order; owned (freed by this collection) exactly when
  // FOwnsObjects.
  std::vector<TQRVConfigObject*> FObjects;
  bool FOwnsObjects = true;
  int32_t FLastLocalID = 0;
};

int32_t CompareObjectsByID(const TQRVConfigObject* A, const TQRVConfigObject* B);
int32_t CompareObjectsByDependencyOrder(const TQRVConfigObject* A, const TQRVConfigObject* B);

// A non-owning list of objects picked from the model.
class TQRVSelectedConfigObjects : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  bool DefaultOwnsObjects() const override;
  void Clear() override;

  TQRVConfigObject* GetConfigObject(int32_t Index) const { return Objects(Index); }
  bool Built() const { return FBuilt; }
  void SortByID();
  // Drops a member whose ID equals its predecessor's (sorted by ID first).
  void RemoveDuplicates();

 private:
  bool FBuilt = false;
};

}  // namespace qrv
