// IMPORT TABLE and EXPORT TABLE: the statement's clauses, with their
// defaults, handed to the database's own import and export.
#include <string>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "execution/qrvlocaleval_stmt.h"
#include "foundation/qrvcollate.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

constexpr int32_t EventImportTable = 126;
constexpr int32_t EventExportTable = 127;

// What both statements pass on, read from the token once.
struct TTransferClauses {
  std::u16string SchemaName;
  std::u16string TableName;
  std::u16string DatabaseName;
  std::u16string FileName;
  std::u16string StoreName;
  std::vector<std::u16string> Columns;
  int32_t Format = ImportFormat::Delimited;
  int32_t Encoding = TextEncoding::Auto;
  char16_t DelimiterChar = u',';
  char16_t QuoteChar = u'"';
  std::u16string DateFormat = u"yyyy-mm-dd";
  std::u16string TimeFormat = u"hh:mm:ss.zzz";
  std::u16string AM = u"AM";
  std::u16string PM = u"PM";
  char16_t DecimalChar = u'.';
  std::u16string TrueText = u"TRUE";
  std::u16string FalseText = u"FALSE";
  bool Headers = false;
  int32_t MaxRows = -1;
};

// The first character of a clause's text; an empty text gives the
// character 0 (no delimiter, no quoting), a missing clause the default.
char16_t FirstChar(TQRVLocalExprEvaluator& E, TQRVExprToken* T, int32_t Slot, char16_t Default) {
  if (TQRVLocalExprEvaluator::StatementSlot(T, Slot) == nullptr) return Default;
  const std::u16string Text = TQRVStatementHandlers::SlotText(E, T, Slot, u"");
  return Text.empty() ? u'\0' : Text.front();
}

TTransferClauses ReadTransferClauses(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  using H = TQRVStatementHandlers;
  using L = TQRVLocalExprEvaluator;
  TTransferClauses C;
  if (TQRVExprToken* Table = L::StatementSlot(T, ImportExportSlot::Table)) {
    C.SchemaName = Table->SourceName();
    C.TableName = Table->Name();
    C.DatabaseName = Table->DatabaseName();
  }
  C.FileName = H::SlotName(T, ImportExportSlot::File);
  C.StoreName = H::SlotName(T, ImportExportSlot::Store);
  C.Columns = H::SlotNames(T, ImportExportSlot::Columns);
  C.Format = T->TokenID();
  if (TQRVExprToken* Encoding = L::StatementSlot(T, ImportExportSlot::Encoding)) C.Encoding = Encoding->TokenID();
  C.DelimiterChar = FirstChar(E, T, ImportExportSlot::Delimiter, C.DelimiterChar);
  C.QuoteChar = FirstChar(E, T, ImportExportSlot::Quote, C.QuoteChar);
  C.DateFormat = H::SlotText(E, T, ImportExportSlot::DateFormat, C.DateFormat);
  if (TQRVExprToken* Time = L::StatementSlot(T, ImportExportSlot::TimeFormat)) {
    C.TimeFormat = H::SlotText(E, T, ImportExportSlot::TimeFormat, C.TimeFormat);
    C.AM = H::SlotText(E, Time, TimeFormatSlot::AM, C.AM);
    C.PM = H::SlotText(E, Time, TimeFormatSlot::PM, C.PM);
  }
  // The validator refuses an empty decimal character: the default stands
  // only for a missing clause.
  if (const char16_t Decimal = FirstChar(E, T, ImportExportSlot::DecimalChar, C.DecimalChar); Decimal != u'\0')
    C.DecimalChar = Decimal;
  if (TQRVExprToken* Booleans = L::StatementSlot(T, ImportExportSlot::BooleanClause)) {
    C.TrueText = H::SlotText(E, Booleans, BooleanClauseSlot::TrueLiteral, C.TrueText);
    C.FalseText = H::SlotText(E, Booleans, BooleanClauseSlot::FalseLiteral, C.FalseText);
  }
  C.Headers = L::StatementSlot(T, ImportExportSlot::Headers) != nullptr;
  C.MaxRows = H::SlotInteger(E, T, ImportExportSlot::MaxRows, -1);
  return C;
}

// A database-qualified table: that database is current for the statement
// only. What was current before (the base database, or one a USE opened)
// is current again afterwards, whatever the transfer did.
class TTransferDatabaseScope {
 public:
  TTransferDatabaseScope(TQRVLocalExprEvaluator& E, TQRVEvaluatorContext& Context, const std::u16string& DatabaseName)
      : FContext(Context), FBefore(FContext.CurrentDatabaseManager()) {
    if (DatabaseName.empty()) return;
    if (FBefore != nullptr && FBefore->Database() != nullptr &&
        TextEqualsNoCase(FBefore->Database()->Name(), DatabaseName))
      return;
    FOpened = E.OpenSessionDatabase(DatabaseName);
    FContext.SetCurrentDatabaseManager(FOpened);
  }
  ~TTransferDatabaseScope() {
    if (FOpened == nullptr) return;
    FContext.SetCurrentDatabaseManager(FBefore);
    try {
      FOpened->Close(false);
    } catch (...) {
      // The statement's own outcome is what the caller hears of.
    }
  }
  TTransferDatabaseScope(const TTransferDatabaseScope&) = delete;
  TTransferDatabaseScope& operator=(const TTransferDatabaseScope&) = delete;

 private:
  TQRVEvaluatorContext& FContext;
  TQRVStorageDatabaseManager* FBefore;
  TQRVStorageDatabaseManager* FOpened = nullptr;
};

// Both statements pass the same arguments to operations of one shape.
using TTransferOperation = decltype(&TQRVDatabaseAdministration::ImportTable);

void RunTransfer(TQRVLocalExprEvaluator& E, TQRVEvaluatorContext& Context, TQRVExprToken* T,
                 TTransferOperation Operation) {
  const TTransferClauses C = ReadTransferClauses(E, T);
  TTransferDatabaseScope Scope(E, Context, C.DatabaseName);
  (TQRVStatementHandlers::DatabaseAdmin(E).*Operation)(
      C.SchemaName, C.TableName, C.FileName, C.StoreName, C.Columns, C.Format, C.Encoding, C.DelimiterChar,
      C.QuoteChar, C.DateFormat, C.TimeFormat, C.AM, C.PM, C.DecimalChar, C.TrueText, C.FalseText, C.Headers,
      C.MaxRows);
}

}  // namespace

void TQRVStatementHandlers::ImportTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventImportTable,
      [&] { RunTransfer(E, E.CurrentContext(), T, &TQRVDatabaseAdministration::ImportTable); });
}

void TQRVStatementHandlers::ExportTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventExportTable,
      [&] { RunTransfer(E, E.CurrentContext(), T, &TQRVDatabaseAdministration::ExportTable); });
}

}  // namespace qrv
