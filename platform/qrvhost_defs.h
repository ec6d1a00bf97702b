// Stand-in for the host dataset framework's definitions: the field
// definitions a dataset describes its columns with (from which it makes
// its field objects) and the index definitions a table publishes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_dbtypes.h"

namespace qrv::host {

class TDataSet;
class TField;

// A small set of enumeration values (ordinals 0..31), as the framework's
// option and attribute sets.
template <class E>
class TSetOf {
 public:
  constexpr TSetOf() = default;
  constexpr TSetOf(std::initializer_list<E> Items) {
    for (E Item : Items) Include(Item);
  }
  constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr void Include(E Item) { FBits |= Bit(Item); }
  constexpr void Exclude(E Item) { FBits &= ~Bit(Item); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint32_t Bits() const { return FBits; }
  // The set whose members are the set bits (bit n for ordinal n).
  static constexpr TSetOf FromBits(uint64_t Bits) {
    TSetOf Result;
    Result.FBits = static_cast<uint32_t>(Bits);
    return Result;
  }
  friend constexpr bool operator==(TSetOf A, TSetOf B) { return A.FBits == B.FBits; }

 private:
  static constexpr uint32_t Bit(E Item) { return uint32_t{1} << static_cast<uint32_t>(Item); }
  uint32_t FBits = 0;
};

enum TFieldAttribute : uint8_t { faReadOnly = 0 };
using TFieldAttributes = TSetOf<TFieldAttribute>;

class TFieldDefs;

class TFieldDef : public TObject {
 public:
  TFieldDefs* Collection() const { return FCollection; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value);
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  // Characters of a text, bytes of a binary, places of a decimal.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  // Computed by the data source, not by the application.
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  // 1-based; by default the definition's position in its list plus one.
  int32_t FieldNo() const;
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }
  // A field of the class the dataset picks for DataType, owned by Owner
  // and joined to the dataset, with this definition's name, size,
  // number, read-only attribute and internal calculation.
  TField* CreateField(TComponent* Owner) const;

 private:
  friend class TFieldDefs;
  void Changed();

  TFieldDefs* FCollection = nullptr;
  std::u16string FName;
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  bool FRequired = false;
  bool FInternalCalcField = false;
  TFieldAttributes FAttributes;
  int32_t FFieldNo = 0;
};

class TFieldDefs : public TObject {
 public:
  // DataSet is told of changes (its DefChanged) and brings the list up to
  // date in Update; nullptr for a list standing alone.
  explicit TFieldDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
  ~TFieldDefs() override;

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // An index outside 0..Count-1 raises EListError.
  TFieldDef& Items(int32_t Index) const;
  void Clear();
  TFieldDef* AddFieldDef();
  TFieldDef* Add(std::u16string Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  // Ignoring case; -1 or nullptr when there is none.
  int32_t IndexOf(std::u16string_view Name) const;
  TFieldDef* FindDef(std::u16string_view Name) const;
  // As FindDef; a missing name raises EDatabaseError.
  TFieldDef& Find(std::u16string_view Name) const;

  // Changes inside a bracket are reported once, when it closes.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // Out of date: the dataset reads the definitions again.
  void Update();

 private:
  friend class TFieldDef;
  void Changed();

  TDataSet* FDataSet = nullptr;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  int32_t FUpdateCount = 0;
  bool FChangedInUpdate = false;
  bool FUpdated = false;
};

enum TIndexOption : uint8_t { ixPrimary = 0, ixUnique = 1 };
using TIndexOptions = TSetOf<TIndexOption>;

class TIndexDefs;

// Changes of a definition or of the list are reported to the list's
// dataset (its DefChanged), as for field definitions.
class TIndexDef : public TObject {
 public:
  TIndexDefs* Collection() const { return FCollection; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value);
  // Field names joined with ";".
  const std::u16string& Fields() const { return FFields; }
  void SetFields(std::u16string Value);
  const std::u16string& DescFields() const { return FDescFields; }
  void SetDescFields(std::u16string Value);
  const std::u16string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(std::u16string Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  // Takes name, fields and options of Source; the list stays.
  void Assign(const TIndexDef& Source);

 private:
  friend class TIndexDefs;
  void Changed();
  TIndexDefs* FCollection = nullptr;
  std::u16string FName;
  std::u16string FFields;
  std::u16string FDescFields;
  std::u16string FCaseInsFields;
  TIndexOptions FOptions;
};

class TIndexDefs : public TObject {
 public:
  // Update asks DataSet to rebuild the list (its UpdateIndexDefs).
  explicit TIndexDefs(TDataSet* DataSet = nullptr) : FDataSet(DataSet) {}
  ~TIndexDefs() override;

  TDataSet* DataSet() const { return FDataSet; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TIndexDef& Items(int32_t Index) const;
  void Clear();
  TIndexDef* AddIndexDef();
  TIndexDef* Add(std::u16string Name, std::u16string Fields, TIndexOptions Options);
  int32_t IndexOf(std::u16string_view Name) const;
  // The definition of that name ignoring case; a missing one raises
  // EDatabaseError.
  TIndexDef& Find(std::u16string_view Name) const;
  // The definition whose field list is exactly Fields (";"-separated,
  // ignoring case and blanks around names), else the first whose list
  // starts with those fields; nullptr when none.
  TIndexDef* GetIndexForFields(std::u16string_view Fields) const;
  // As GetIndexForFields; none raises EDatabaseError.
  TIndexDef& FindIndexForFields(std::u16string_view Fields) const;

  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  void Update();

 private:
  friend class TIndexDef;
  void Changed();

  TDataSet* FDataSet = nullptr;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
};

// The names of a ";"-separated list, blanks around each trimmed; empty
// names are dropped.
std::vector<std::u16string> SplitFieldNames(std::u16string_view Names);

class TClassDescriptor;
// The form classes of the definitions as collection items: a field
// definition's Name, DataType, Size, Required, InternalCalcField and
// Attributes; an index definition's Name, Fields, DescFields,
// CaseInsFields and Options.
const TClassDescriptor& FieldDefClass();
const TClassDescriptor& IndexDefClass();

}  // namespace qrv::host
