// Stand-in for the host dataset framework's data sources and data links:
// a data source sits on a dataset and hands its events on to the links
// attached to it; a link turns them into virtual notifications (active,
// record, dataset changes). Master/detail linking uses a master data link
// on the detail dataset over the master's data source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_dataset.h"

namespace qrv::host {

class TDataLink;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

  TDataSet* DataSet() const { return FDataSet; }
  // A dataset that takes its master values, directly or through other
  // masters, from this source raises "Circular datalinks are not allowed".
  void SetDataSet(TDataSet* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // The dataset's state, inactive without a dataset or while disabled.
  TDataSetState State() const { return FState; }
  // True when DataSet is this source's dataset or one of its masters.
  bool IsLinkedTo(TDataSet* DataSet) const;
  int32_t DataLinkCount() const { return static_cast<int32_t>(FDataLinks.size()); }

  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void BeforeDestruction() override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, TField* Info);
  void UpdateState();
  void NotifyLinks(TDataEvent Event, TField* Info);

  TDataSet* FDataSet = nullptr;
  // Not owned; each link detaches itself.
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
};

class TDataLink : public TObject {
 public:
  TDataLink() = default;
  // Leaves its data source.
  ~TDataLink() override;

  TDataSource* DataSource() const { return FDataSource; }
  virtual void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return FDataSource != nullptr ? FDataSource->DataSet() : nullptr; }
  // Attached to a source whose dataset is open.
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t /*Distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  // Field is the changed field, nullptr for the whole record.
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent Event, TField* Info);
  void UpdateState();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
};

// A link through which a detail dataset follows its master.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
  // A source that would make the detail its own master raises "Circular
  // datalinks are not allowed".
  void SetDataSource(TDataSource* Value) override;
};

class TMasterDataLink : public TDetailDataLink {
 public:
  // DataSet is the detail dataset, which owns the link.
  explicit TMasterDataLink(TDataSet* DataSet) : FDataSet(DataSet) {}

  TDataSet* GetDetailDataSet() override { return FDataSet; }
  // The master's link fields, ";"-separated.
  const std::u16string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(std::u16string Value);
  const std::vector<TField*>& Fields() const { return FFields; }

  // The master opened, moved or changed a link field (the detail must be
  // open); the master closed or the link has no fields left.
  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet = nullptr;
  std::u16string FFieldNames;
  std::vector<TField*> FFields;
};

class TClassDescriptor;
// The form class of TDataSource: its DataSet (a dataset of the form) and
// Enabled.
const TClassDescriptor& DataSourceClass();

}  // namespace qrv::host
