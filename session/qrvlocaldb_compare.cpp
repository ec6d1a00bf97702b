// Database comparison: the schema differences between two databases as
// the statements that would turn one into the other.
#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"

namespace qrv {

bool TQRVLocalDatabaseManager::Compare(TQRVLocalDatabaseManager& TargetDatabaseManager, char16_t StatementTerminator) {
  Open(ltShared);
  try {
    TargetDatabaseManager.Open(ltShared);
    try {
      // Both catalogs as they stand on disk now, held still while read.
      TQRVConfigReadScope ReadingSource(*CatalogManager());
      TQRVConfigReadScope ReadingTarget(*TargetDatabaseManager.CatalogManager());
      TQRVSchema& Source = DefaultSchema();
      Source.SchemaDifference().Build(Source.SchemaObjects(), TargetDatabaseManager.DefaultSchema().SchemaObjects(),
                                      StatementTerminator);
      if (TQRVSchema* Information = Catalog()->InformationSchema()) {
        if (auto* Table = static_cast<TQRVBaseTable*>(Information->Tables().FindByName(u"SchemaDifference", false)))
          Table->SetTableLoaded(false);
      }
    } catch (...) {
      try {
        TargetDatabaseManager.Close(false);
      } catch (...) {
      }
      throw;
    }
    TargetDatabaseManager.Close(false);
  } catch (...) {
    try {
      Close(false);
    } catch (...) {
    }
    throw;
  }
  Close(false);
  return true;
}

}  // namespace qrv
