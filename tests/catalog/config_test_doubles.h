// Test doubles of the configuration model: a referable lockable object
// whose references live in a selection, a collection with its own type
// word and limit, and a selection that collects one collection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconfigobj.h"
#include "catalog/qrvlockable.h"
#include "foundation/qrvstream.h"

namespace qrv::test {

class TRefObject : public TQRVLockableConfigObject {
 public:
  explicit TRefObject(TQRVConfig* OwnerConfig) : TQRVLockableConfigObject(OwnerConfig) {
    FRefs = Create<TQRVSelectedConfigObjects>(OwnerConfig);
    FRefs->SetParent(this);
  }

  std::u16string TypeWord = u"table";
  bool UseAttributes = true;
  std::u16string AlterText;
  std::u16string CreateText;
  // Lets a name with a dot pass, as user and role names do.
  bool DotsAllowed = false;

  void RefersTo(TQRVConfigObject* Object) { FRefs->Add(Object); }
  TQRVSelectedConfigObjects& References() { return *FRefs; }

  std::u16string GetTypeName() const override { return TypeWord; }
  bool GetUseAttributes() const override { return UseAttributes; }
  bool IsValidName(std::u16string_view Name) const override {
    if (!DotsAllowed) return TQRVLockableConfigObject::IsValidName(Name);
    std::u16string Plain(Name);
    for (char16_t& C : Plain) {
      if (C == u'.') C = u'_';
    }
    return TQRVLockableConfigObject::IsValidName(Plain);
  }
  std::u16string GetCreateSQL(bool, bool) override { return CreateText; }
  // Every member of the owning collection may refer to this object.
  void CollectDependents() override {
    if (auto* Owner = dynamic_cast<TQRVConfigObjects*>(Parent())) Owner->AddDependentTo(*this);
  }
  void AddDependentTo(TQRVConfigObject& Object) override { FRefs->AddDependentTo(Object); }
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* Other, char16_t Terminator) override {
    switch (AlterType) {
      case atCreate: AlterText = u"CREATE " + Name() + Terminator; break;
      case atDrop: AlterText = u"DROP " + Name() + Terminator; break;
      case atAlter:
        AlterText = Compare(*Other, false) ? u"" : u"ALTER " + Name() + u" AS " + Other->Name() + Terminator;
        break;
    }
  }
  std::u16string GetAlterSQL() override { return AlterText; }

 private:
  std::unique_ptr<TQRVSelectedConfigObjects> FRefs;
};

class TRefObjects : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;
  std::u16string TypeWord = u"table";
  int32_t MaxCount = 2147483647;
  std::u16string GetTypeName() const override { return TypeWord; }
  std::unique_ptr<TQRVConfigObject> CreateObject() override {
    auto Obj = std::make_unique<TRefObject>(Config());
    Obj->TypeWord = TypeWord;
    return Obj;
  }
  int32_t GetMaxCount() const override { return MaxCount; }
  using TQRVConfigObjects::LastLocalID;
  using TQRVConfigObjects::SetLastLocalID;

  TRefObject* Ref(int32_t Index) const { return static_cast<TRefObject*>(Objects(Index)); }
  // Adds a member of that name (and ID, 0 = drawn) and answers it.
  TRefObject* AddNamed(std::u16string_view Name, int32_t ID = 0) {
    std::unique_ptr<TQRVConfigObject> Obj = GetNewObject();
    Obj->SetName(Name);
    Obj->SetID(ID);
    return static_cast<TRefObject*>(Add(std::move(Obj)));
  }
};

// Collects the visible members of one collection.
class TRefSelection : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;
  TQRVConfigObjects* Source = nullptr;
  int32_t Collected = 0;
  void CollectObjects() override {
    ++Collected;
    if (Source != nullptr) Source->AddToSelection(*this);
  }
  std::unique_ptr<TQRVConfigObject> CreateObjectLike(const TQRVConfigObject& Object) override {
    auto Obj = std::make_unique<TRefObject>(Config());
    Obj->TypeWord = Object.TypeName();
    return Obj;
  }
};

// Names of a selection's members in order.
inline std::vector<std::string> NamesOf(const TQRVConfigObjects& Objects) {
  std::vector<std::string> Names;
  for (int32_t I = 0; I < Objects.Count(); ++I) Names.push_back(Utf8(Objects.Objects(I)->Name()));
  return Names;
}

}  // namespace qrv::test
