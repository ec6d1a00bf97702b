// Selections of objects in dependency order, and the difference between
// two selections.
#include "catalog/qrvconfigobj.h"

namespace qrv {

namespace {

constexpr TQRVConfigObjectsClass SelectedConfigObjectsClass{u"ConfigObjects"};
constexpr TQRVConfigObjectsClass ConfigObjectsDifferenceClass{u"ConfigDifference"};
constexpr TQRVConfigObjectsClass DependenciesClass{u"Dependencies"};

// Difference entries for creations and drops are rendered with "!" as
// their statement terminator, whatever the caller asked for alterations.
constexpr char16_t CreateDropTerminator = u'!';

TQRVConfigObject* FindSame(TQRVSelectedConfigObjects& Objects, const TQRVConfigObject& Object) {
  for (int32_t I = 0; I < Objects.Count(); ++I) {
    TQRVConfigObject* Candidate = Objects.GetConfigObject(I);
    if (Candidate->Same(Object)) return Candidate;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVSelectedConfigObjects

const TQRVConfigObjectsClass& TQRVSelectedConfigObjects::ClassType() { return SelectedConfigObjectsClass; }
const TQRVConfigObjectsClass& TQRVSelectedConfigObjects::GetClassType() const { return ClassType(); }

bool TQRVSelectedConfigObjects::DefaultOwnsObjects() const { return false; }

void TQRVSelectedConfigObjects::AddDependentTo(TQRVConfigObject& Object) {
  if (Parent() == nullptr) return;
  for (int32_t I = 0; I < Count(); ++I) {
    if (Member(I)->ID() == Object.ID()) Object.Dependencies().Add(Parent());
  }
}

void TQRVSelectedConfigObjects::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  for (int32_t I = 0; I < Count(); ++I) {
    if (Member(I)->ID() == Object.ID()) {
      Member(I)->SetID(NewID);
      SortByID();
      return;
    }
  }
}

void TQRVSelectedConfigObjects::RenameReference(TQRVConfigObject& /*Object*/, std::u16string_view /*NewName*/) {}
void TQRVSelectedConfigObjects::DropReference(TQRVConfigObject& /*Object*/) {}

void TQRVSelectedConfigObjects::Clear() {
  TQRVConfigObjects::Clear();
  FBuilt = false;
}

void TQRVSelectedConfigObjects::CollectObjects() {}

std::unique_ptr<TQRVConfigObject> TQRVSelectedConfigObjects::CreateObjectLike(const TQRVConfigObject& /*Object*/) {
  return nullptr;
}

void TQRVSelectedConfigObjects::SortByID() { Sort(CompareObjectsByID); }

void TQRVSelectedConfigObjects::SortByDependencyOrder() { Sort(CompareObjectsByDependencyOrder); }

void TQRVSelectedConfigObjects::RemoveDuplicates() {
  for (int32_t I = Count() - 1; I >= 1; --I) {
    if (Member(I)->ID() == Member(I - 1)->ID()) Delete(I);
  }
}

void TQRVSelectedConfigObjects::SetDependencyOrder() {
  // A member keeps its rank from an earlier build of this or another
  // selection; ranks count as unassigned only at 0, so start afresh or a
  // second build would wait forever for members that are already ranked.
  for (int32_t I = 0; I < Count(); ++I) Member(I)->SetDependencyOrder(0);
  int32_t Order = 0;
  while (Order < Count()) {
    bool Assigned = false;
    for (int32_t JI = 0; JI < Count(); ++JI) {
      TQRVConfigObject* J = Member(JI);
      if (J->DependencyOrder() != 0) continue;
      // J waits for every unranked K it refers to, unless K refers back
      // (a mutual pair cannot wait for each other). Every K is looked at:
      // stopping at the first one J refers to would let J pass an object
      // it needs behind a mutual partner.
      bool Blocked = false;
      for (int32_t KI = 0; KI < Count() && !Blocked; ++KI) {
        TQRVConfigObject* K = Member(KI);
        if (K == J || K->DependencyOrder() != 0) continue;
        if (K->DependencyExists(J, true) && !J->DependencyExists(K, true)) Blocked = true;
      }
      if (!Blocked) {
        J->SetDependencyOrder(++Order);
        Assigned = true;
      }
    }
    if (!Assigned) {
      // A cycle: the rest keep their list order.
      for (int32_t I = 0; I < Count(); ++I) {
        if (Member(I)->DependencyOrder() == 0) Member(I)->SetDependencyOrder(++Order);
      }
    }
  }
}

void TQRVSelectedConfigObjects::Build() {
  if (FBuilt && CacheCurrent(FBuiltGeneration)) return;
  Clear();
  CollectObjects();
  SortByID();
  SetDependencyOrder();
  SortByDependencyOrder();
  FBuilt = true;
  FBuiltGeneration = CurrentGeneration();
}

// ---------------------------------------------------------------------------
// TQRVConfigObjectsDifference

TQRVConfigObjectsDifference::~TQRVConfigObjectsDifference() {
  // The entries refer to the created objects: forget them first.
  TQRVSelectedConfigObjects::Clear();
}

const TQRVConfigObjectsClass& TQRVConfigObjectsDifference::ClassType() { return ConfigObjectsDifferenceClass; }
const TQRVConfigObjectsClass& TQRVConfigObjectsDifference::GetClassType() const { return ClassType(); }

void TQRVConfigObjectsDifference::Clear() {
  TQRVSelectedConfigObjects::Clear();
  FNewObjects.clear();
}

void TQRVConfigObjectsDifference::Build(TQRVSelectedConfigObjects& SourceObjects,
                                        TQRVSelectedConfigObjects& TargetObjects, char16_t StatementTerminator) {
  Clear();
  SourceObjects.Build();
  TargetObjects.Build();
  for (int32_t I = 0; I < TargetObjects.Count(); ++I) {
    TQRVConfigObject* Target = TargetObjects.GetConfigObject(I);
    if (Target->Hidden()) continue;
    if (TQRVConfigObject* Source = FindSame(SourceObjects, *Target)) {
      Source->BuildAlterSQL(atAlter, Target, StatementTerminator);
      if (!Source->GetAlterSQL().empty()) Add(Source);
      continue;
    }
    std::unique_ptr<TQRVConfigObject> Created = TargetObjects.CreateObjectLike(*Target);
    if (!Created) continue;
    TQRVConfigObject* New = Created.get();
    FNewObjects.push_back(std::move(Created));
    New->Assign(*Target, false);
    New->BuildAlterSQL(atCreate, nullptr, CreateDropTerminator);
    Add(New);
  }
  for (int32_t I = SourceObjects.Count() - 1; I >= 0; --I) {
    TQRVConfigObject* Source = SourceObjects.GetConfigObject(I);
    if (Source->Hidden() || FindSame(TargetObjects, *Source) != nullptr) continue;
    Source->BuildAlterSQL(atDrop, nullptr, CreateDropTerminator);
    Add(Source);
  }
}

// ---------------------------------------------------------------------------
// TQRVDependencies

const TQRVConfigObjectsClass& TQRVDependencies::ClassType() { return DependenciesClass; }
const TQRVConfigObjectsClass& TQRVDependencies::GetClassType() const { return ClassType(); }

}  // namespace qrv
