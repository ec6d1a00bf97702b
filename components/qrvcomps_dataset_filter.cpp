// Filters, searching and record numbers of the dataset base.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "catalog/qrvcolumn.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_error.h"

namespace qrv {

namespace {

// Restores the dataset state a temporary state replaced, however the
// scope is left.
template <class Restore>
class TStateGuard {
 public:
  // The restore callable gets the saved state in the destructor. Copying is deleted so the restore
  // runs exactly once.
  TStateGuard(Restore R, host::TDataSetState Saved) : FRestore(std::move(R)), FSaved(Saved) {}
  ~TStateGuard() { FRestore(FSaved); }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  Restore FRestore;
  host::TDataSetState FSaved;
};

// Empty text also counts as blank, so both "" and " \t" make LocateRecord raise SNoLocateFields.
bool OnlyBlanks(std::u16string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C == u' ' || C == u'\t'; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters

int32_t TQRVDataSet::CreateExprFilter(const std::u16string& Text, host::TFilterOptions Options) {
  // An abort becomes handle 0, which callers treat as "no expression filter". Any other error is
  // raised as a component error.
  try {
    return FHandle->CreateFilter(Text, Options.Contains(host::foCaseInsensitive),
                                 Options.Contains(host::foNoPartialCompare), true);
  } catch (const EQRVAbortException&) {
    return 0;
  } catch (...) {
    RaiseComponentError();
  }
}

// The handle is replaced in place. With filtering on, the old filter is dropped and the new one
// activated. Otherwise the new handle is only stored for a later activation. Errors are swallowed
// when NewHandle is 0, since that call only removes a filter. If DropFilter throws, Handle keeps
// its old value.
void TQRVDataSet::SetExprFilter(int32_t& Handle, int32_t NewHandle) {
  try {
    if (Filtered() || FInternalFiltered) {
      CursorPosChanged();
      if (Handle != 0) FHandle->DropFilter(Handle);
      Handle = NewHandle;
      if (NewHandle != 0) FHandle->ActivateFilter(NewHandle);
    } else {
      if (Handle != 0) FHandle->DropFilter(Handle);
      Handle = NewHandle;
    }
  } catch (const EQRVAbortException&) {
    if (NewHandle != 0) host::Abort();
  } catch (...) {
    if (NewHandle != 0) RaiseComponentError();
  }
}

// On bind the filter row is set before the handler. On unbind the handler is removed before the
// row. Either way the handler never runs without its row.
void TQRVDataSet::BindRecordFilter(bool Bind) {
  if (FHandle == nullptr) return;
  if (Bind) {
    FHandle->SetFilterRow(BufferCursorRow(FFilterRecordBuffer));
    FHandle->SetOnFilterRow([this](bool& Accept) { FilterRowHandler(Accept); });
  } else {
    FHandle->SetOnFilterRow(nullptr);
    FHandle->SetFilterRow(nullptr);
  }
}

// The timing is reset and then added from the cursor. Empty filter text gives handle 0, which only
// drops any existing expression filter.
void TQRVDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  const int32_t NewHandle = Filter().empty() ? 0 : CreateExprFilter(Filter(), FilterOptions());
  SetExprFilter(FExprFilterHandle, NewHandle);
  FFilterExecutionTime += FHandle->FilterExecutionTime();
  if (OnFilterRecord()) BindRecordFilter(true);
}

// The record filter is always unbound, but FExprFilterHandle is kept. IgnoreErrors lets a rollback
// run without raising a second error.
void TQRVDataSet::DeactivateFilters(bool IgnoreErrors) {
  BindRecordFilter(false);
  if (FExprFilterHandle == 0) return;
  try {
    FHandle->DeactivateFilter(FExprFilterHandle);
  } catch (const EQRVAbortException&) {
  } catch (...) {
    if (!IgnoreErrors) RaiseComponentError();
  }
}

// When the dataset is active, First() runs even if the value does not change.
void TQRVDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    host::TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    host::TDataSet::SetFiltered(Value);
    if (Value) {
      try {
        ActivateFilters();
      } catch (...) {
        // A filter that cannot be made must not leave a dataset that says
        // it is filtered while it shows every row.
        host::TDataSet::SetFiltered(false);
        DeactivateFilters(true);
        CursorPosChanged();
        throw;
      }
    } else {
      DeactivateFilters(false);
    }
  }
  First();
}

void TQRVDataSet::SetFilterData(const std::u16string& Text, host::TFilterOptions Options) {
  const bool Live = Active() && Filtered();
  if (Live) {
    CheckBrowseMode();
    // The text and options are stored only after the handle has been swapped. A dataset that is
    // inactive or unfiltered stores them without touching the cursor, and ActivateFilters builds
    // the filter from them later.
    if (Text != Filter() || !(Options == FilterOptions())) {
      // Made before anything changes: a text the cursor refuses keeps the
      // filter in force and the text it came from.
      const int32_t NewHandle = Text.empty() ? 0 : CreateExprFilter(Text, Options);
      FFilterExecutionTime = 0;
      SetExprFilter(FExprFilterHandle, NewHandle);
      FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  host::TDataSet::SetFilterText(Text);
  host::TDataSet::SetFilterOptions(Options);
  if (Live) First();
}

void TQRVDataSet::SetFilterText(const std::u16string& Value) { SetFilterData(Value, FilterOptions()); }

void TQRVDataSet::SetFilterOptions(host::TFilterOptions Value) { SetFilterData(Filter(), Value); }

// Whether the record filter is bound follows whether the new handler is non-null.
void TQRVDataSet::SetOnFilterRecord(host::TFilterRecordEvent Value) {
  if (!Active() || !Filtered()) {
    host::TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  CheckBrowseMode();
  host::TDataSet::SetOnFilterRecord(std::move(Value));
  BindRecordFilter(static_cast<bool>(OnFilterRecord()));
  First();
}

void TQRVDataSet::FilterRowHandler(bool& Accept) {
  // Field reads in the handler see the candidate in the filter buffer.
  TStateGuard Guard([this](host::TDataSetState S) { RestoreState(S); }, SetTempState(host::dsFilter));
  // Accept starts as true, so a candidate is accepted when no handler is set. Exceptions from the
  // handler go to InternalHandleException instead of back into the cursor.
  Accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(this, Accept);
  } catch (...) {
    InternalHandleException();
  }
}

// FindRecord uses this to filter the cursor while Filtered stays false.
void TQRVDataSet::SetInternalFiltered(bool Value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Value == FInternalFiltered) return;
  FInternalFiltered = Value;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters(false);
}

// ---------------------------------------------------------------------------
// Searching

bool TQRVDataSet::FindRecord(bool Restart, bool GoForward) {
  // Filters are switched on internally only when the dataset is not already filtered, and switched
  // off again afterwards. The result comes from EoF or BoF. For example, a forward restart on a
  // filter that matches no row leaves EoF true and returns false. An abort also returns false.
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  bool SwitchedOn = false;
  bool Result = false;
  try {
    if (!Filtered()) {
      SetInternalFiltered(true);
      SwitchedOn = true;
    }
    TQRVCursor& Cursor = *FHandle;
    if (GoForward) {
      if (Restart)
        Cursor.First();
      else
        Cursor.Next();
      Result = !Cursor.EoF();
    } else {
      if (Restart)
        Cursor.Last();
      else
        Cursor.Prior();
      Result = !Cursor.BoF();
    }
  } catch (const EQRVAbortException&) {
    Result = false;
  } catch (...) {
    // The temporary filter is removed, ignoring any error it raises, and then the original error
    // is raised.
    std::exception_ptr E = std::current_exception();
    CursorPosChanged();
    if (SwitchedOn) {
      try {
        SetInternalFiltered(false);
      } catch (...) {
      }
    }
    RaiseComponentError(E);
  }
  if (SwitchedOn) SetInternalFiltered(false);
  CursorPosChanged();
  // DoAfterScroll fires only when a record was found, although DoBeforeScroll always ran.
  if (Result) {
    Resync({});
    DoAfterScroll();
  }
  return Result;
}

bool TQRVDataSet::LocateRecord(std::u16string_view KeyFields, const host::Variant& KeyValues,
                               host::TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  if (OnlyBlanks(KeyFields)) host::DatabaseError(std::u16string(SNoLocateFields));
  try {
    std::unique_ptr<TQRVMappedCursorColumns> Columns = FHandle->GetColumnsForNames(KeyFields);
    auto Values = qrv::Create<TQRVContainedCursorColumnValues>(*Columns);
    const int32_t ColumnCount = Columns->Count();
    int32_t N = 0;
    // An array fills min(elements, columns) values. For example, 3 values for 2 fields uses 2. A
    // single non-array value goes to the first column.
    if (KeyValues.Kind() == host::vkArray) {
      const std::vector<host::Variant>& Elements = KeyValues.Elements();
      N = std::min(static_cast<int32_t>(Elements.size()), ColumnCount);
      for (int32_t I = 0; I < N; ++I) Values->Items(I)->SetAsVariant(Elements[static_cast<size_t>(I)]);
    } else if (ColumnCount > 0) {
      N = 1;
      Values->Items(0)->SetAsVariant(KeyValues);
    }
    int32_t PartialLength = 0;
    // Without any value there is no last column to match partially.
    if (Options.Contains(host::loPartialKey) && N > 0) {
      TQRVColumn* Column = Columns->GetCursorColumn(N - 1)->SourceColumn();
      const bool Character = Column != nullptr && (Column->DataType() == dtCharacter ||
                                                   (Column->DataType() == dtLargeObject && Column->SubType() == subCLOB));
      TQRVValue* Last = Values->Items(N - 1);
      if (Character && !Last->Null()) PartialLength = static_cast<int32_t>(Last->AsString().size());
    }
    return FHandle->Locate(*Columns, *Values, PartialLength, Options.Contains(host::loCaseInsensitive));
  } catch (const EQRVAbortException&) {
    return false;
  } catch (...) {
    RaiseComponentError();
  }
}

bool TQRVDataSet::Locate(std::u16string_view KeyFields, const host::Variant& KeyValues,
                         host::TLocateOptions Options) {
  DoBeforeScroll();
  if (!LocateRecord(KeyFields, KeyValues, Options)) return false;
  Resync({host::rmExact, host::rmCenter});
  DoAfterScroll();
  return true;
}

// Lookup fires no scroll events. It loads the located record into the temp buffer and reads the
// result fields under dsCalcFields with FLookupBuffer set. The guard clears FLookupBuffer and
// restores the state.
host::Variant TQRVDataSet::Lookup(std::u16string_view KeyFields, const host::Variant& KeyValues,
                                  std::u16string_view ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, {})) return host::Variant::Null();
  host::TRecordBuffer Buffer = TempBuffer();
  if (Buffer == nullptr) return host::Variant::Null();
  try {
    LoadRecord(Buffer);
  } catch (...) {
    RaiseComponentError();
  }
  FLookupBuffer = Buffer;
  TStateGuard Guard(
      [this](host::TDataSetState S) {
        FLookupBuffer = nullptr;
        RestoreState(S);
      },
      SetTempState(host::dsCalcFields));
  return FieldValues(ResultFields);
}

// ---------------------------------------------------------------------------
// Record numbers

void TQRVDataSet::SetSequenceFieldName(std::u16string_view FieldName) {
  CheckActive();
  // A name equal to the current sequence field, ignoring case, returns early. Any other field must
  // be of type ftInteger.
  if (FSequenceField != nullptr && TextEqualsNoCase(FSequenceField->FieldName(), FieldName)) return;
  host::TField* Field = FieldByName(FieldName);
  if (Field->DataType() != host::ftInteger) host::DatabaseError(std::u16string(SSequenceFieldType));
  FSequenceField = Field;
  Resync({});
}

// Without a sequence field, the value is the int32 at the record info offset of the active or calc
// buffer. InitRecord zeroes that slot, so a new record reports 0. A missing buffer or a layout too
// small for the slot also gives 0.
int32_t TQRVDataSet::GetRecNo() {
  CheckActive();
  if (FSequenceField != nullptr) return FSequenceField->AsInteger();
  host::TRecordBuffer Buffer = State() == host::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (Buffer == nullptr || FRecordBufferSize <= FRecordInfoOffset + 4) return 0;
  int32_t Value = 0;
  std::memcpy(&Value, Buffer + FRecordInfoOffset, sizeof Value);
  return Value;
}

void TQRVDataSet::DoSetSequence(int32_t Value) {
  if (OnSetSequence) OnSetSequence(this, Value);
}

void TQRVDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  // Asking for the current number does nothing. With a sequence field, the OnSetSequence handler
  // does the move. An abort from SetToSequenceNumber is ignored, and the dataset still resyncs.
  if (Value == RecNo()) return;
  DoBeforeScroll();
  if (FSequenceField != nullptr) {
    DoSetSequence(Value);
  } else {
    try {
      FHandle->SetToSequenceNumber(Value);
    } catch (const EQRVAbortException&) {
    } catch (...) {
      CursorPosChanged();
      RaiseComponentError();
    }
  }
  CursorPosChanged();
  Resync({});
  DoAfterScroll();
}

}  // namespace qrv
