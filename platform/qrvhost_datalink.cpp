/*
 * Connects datasets to the objects that follow them. A data source registers with one dataset,
 * receives its data events and forwards them to the attached data links, which turn them into
 * virtual notifications. State flows one way: UpdateState copies the dataset's state into the
 * source, and each link derives its Active and Editing flags from that. The detail and master link
 * classes add cycle checks and field-list tracking for master/detail setups, and DataSourceClass
 * describes the source's stored properties.
 */
#include "platform/qrvhost_datalink.h"

#include <algorithm>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_formreader.h"

namespace qrv::host {

// ---------------------------------------------------------------------------
// TDataSource

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // A dataset that reaches this source through its masters would follow
  // itself. Bounded: a loop elsewhere in the chain ends the walk too.
  TDataSet* Master = Value;
  // Example: this source S given dataset A, whose master source M sits on dataset B, which has no
  // source: the walk visits A, then B, and stops. Had M been S, the error is raised before
  // anything changes.
  for (int32_t Steps = 0; Master != nullptr && Steps < 1000; ++Steps) {
    TDataSource* Source = Master->GetDataSource();
    if (Source == nullptr) break;
    if (Source == this) DatabaseError(std::u16string(SCircularDataLink));
    Master = Source->DataSet();
  }
  // The old dataset is left first, so it no longer sends events here and its free notification is
  // removed.
  if (FDataSet != nullptr) {
    FDataSet->RemoveDataSource(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = Value;
  if (FDataSet != nullptr) {
    FDataSet->AddDataSource(this);
    FreeNotification(FDataSet);
  }
  // Links hear deUpdateState only if the recomputed state differs.
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  // Bounded: a chain that loops without reaching DataSet ends anyway.
  TDataSet* Source = FDataSet;
  for (int32_t Steps = 0; Source != nullptr && Steps < 1000; ++Steps) {
    if (Source == DataSet) return true;
    TDataSource* Master = Source->GetDataSource();
    if (Master == nullptr) break;
    Source = Master->DataSet();
  }
  return false;
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // When the dataset is freed the source drops it, which makes its state inactive and tells the
  // links.
  if (Operation == opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

void TDataSource::BeforeDestruction() {
  // Each SetDataSource(nullptr) erases that link from FDataLinks, so the loop ends once every link
  // has left.
  TComponent::BeforeDestruction();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::UpdateState() {
  // A disabled source reports dsInactive even over an open dataset, so its links go inactive too.
  TDataSetState Value = FEnabled && FDataSet != nullptr ? FDataSet->State() : dsInactive;
  if (Value == FState) return;
  FState = Value;
  NotifyLinks(deUpdateState, nullptr);
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyLinks(TDataEvent Event, TField* Info) {
  // A copy: a link may attach or detach links while it is told.
  std::vector<TDataLink*> Links = FDataLinks;
  // Each link is checked against the live list first, so one removed by an earlier handler is not
  // called.
  for (TDataLink* Link : Links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) != FDataLinks.end()) Link->DataEvent(Event, Info);
}

void TDataSource::DataEvent(TDataEvent Event, TField* Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // State changes are handled above even while inactive, so the source can wake up; other events
  // are dropped until then.
  if (FState == dsInactive) return;
  NotifyLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      // Only field changes pass the field; record and dataset level events pass nullptr.
      if (OnDataChange) OnDataChange(this, Info);
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  // Removing itself keeps the source from calling a link that no longer exists.
  if (FDataSource != nullptr) {
    auto& Links = FDataSource->FDataLinks;
    Links.erase(std::remove(Links.begin(), Links.end(), this), Links.end());
    FDataSource = nullptr;
  }
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource != nullptr) {
    auto& Links = FDataSource->FDataLinks;
    Links.erase(std::remove(Links.begin(), Links.end(), this), Links.end());
  }
  FDataSource = Value;
  // A link already on this source returns early above, so it is listed once.
  if (FDataSource != nullptr) FDataSource->FDataLinks.push_back(this);
  UpdateState();
}

void TDataLink::UpdateState() {
  bool NowActive = FDataSource != nullptr && FDataSource->State() != dsInactive;
  bool NowEditing = NowActive && (FDataSource->State() == dsEdit || FDataSource->State() == dsInsert ||
                                  FDataSource->State() == dsSetKey);
  // A change of Active wins: Editing is updated along with it, so ActiveChanged runs and
  // EditingChanged does not.
  if (NowActive != FActive) {
    FActive = NowActive;
    FEditing = NowEditing;
    ActiveChanged();
    return;
  }
  if (NowEditing != FEditing) {
    FEditing = NowEditing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent Event, TField* Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive link ignores everything but state changes.
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      RecordChanged(Info);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(0);
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateData();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Detail and master links

void TDetailDataLink::SetDataSource(TDataSource* Value) {
  TDataSet* Detail = GetDetailDataSet();
  // Example: for detail D, a source whose dataset is D, or whose chain of masters reaches D,
  // raises before the link moves.
  if (Value != nullptr && Detail != nullptr && Value->IsLinkedTo(Detail))
    DatabaseError(std::u16string(SCircularDataLink));
  TDataLink::SetDataSource(Value);
}

void TMasterDataLink::SetFieldNames(std::u16string Value) {
  if (Value == FFieldNames) return;
  FFieldNames = std::move(Value);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // The field list is rebuilt from FFieldNames each time; if a name fails to resolve the list is
  // left empty and the error propagates.
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  // The master events fire only while the detail itself is open and not being freed.
  if (FDataSet == nullptr || !FDataSet->Active() || FDataSet->ComponentState().Contains(csDestroying)) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet != nullptr && FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  // Key entry on the master does not move the detail.
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  if (FDataSet == nullptr || !FDataSet->Active() || FFields.empty()) return;
  // A change of a field outside the link fields leaves the detail as it is.
  if (Field != nullptr && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

// ---------------------------------------------------------------------------
// Form class

const TClassDescriptor& DataSourceClass() {
  static TClassOf<TDataSource> C(u"TDataSource");
  // Runs once, on the first call; later calls return the same descriptor.
  static const bool Described = [] {
    C.Component<TDataSet>(u"DataSet", &TDataSource::SetDataSet, &TDataSource::DataSet)
        .Boolean(u"Enabled", &TDataSource::SetEnabled, &TDataSource::Enabled, true);
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv::host
