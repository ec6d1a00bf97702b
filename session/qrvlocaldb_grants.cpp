// GRANT and REVOKE on the tables, views, procedures and functions of a
// database.
//
// The grantee is a user or role of the configuration, the entry lives in
// the catalog: the configuration is held under its read bracket for as
// long as the catalog update runs, so the grantee cannot go meanwhile.
// Both brackets are closed on every path, the configuration's last.
#include <cstdint>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvobjfile.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"

namespace qrv {

namespace {

using adminsteps::Quietly;
using tableutil::AdminSession;

// The three placeholders take, in order, the privilege name, the object name and the authorization
// name; the filled text is passed to each check in ChangePrivilege.
constexpr std::u16string_view GrantOperation = u"GRANT %s ON %s TO %s";
constexpr std::u16string_view RevokeOperation = u"REVOKE %s ON %s FROM %s";

// Formats error 406 from the argument's label and its number as text; it never returns, so callers
// need no path after the call.
[[noreturn]] void RaiseInvalidGrantArgument(std::u16string_view What, int32_t Value) {
  throw EQRVException(406, FormatMsg(Msg406InvalidIdentifier, {What, IntToText(Value)}));
}

// Object types other than table, view and procedure all map to the function list, so callers must
// check the range first, as ChangePrivilege does.
TQRVPrivilegedCatalogObjects& GrantList(TQRVSchema& Schema, int32_t ObjectType) {
  switch (ObjectType) {
    case otTable:
      return Schema.Tables();
    case otView:
      return Schema.Views();
    case otProcedure:
      return Schema.Procedures();
    default:
      return Schema.Functions();
  }
}

}  // namespace

// GrantPrivilege and RevokePrivilege share this body; only Granting picks the statement text, the
// status texts and the direction passed to adminsteps::ChangeGrant.
void TQRVLocalDatabaseManager::ChangePrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName,
                                               int32_t ObjectType, int32_t Privilege, bool Granting) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string PrivilegeName = GetPrivilegeName(Privilege);
  const std::u16string Text =
      FormatMsg(Granting ? GrantOperation : RevokeOperation, {PrivilegeName, ObjectName, AuthorizationName});
  CheckOpened(Text);
  Session.CheckAdministrator(Text);
  CheckNotReadOnly(Text);
  // A number outside the known ones would grant a bit no check reads.
  if (PrivilegeName.empty()) RaiseInvalidGrantArgument(u"privilege", Privilege);
  // Values from otTable to otFunction pass; GrantList then maps each of them to one of the
  // schema's four lists.
  if (ObjectType < otTable || ObjectType > otFunction) RaiseInvalidGrantArgument(u"object type", ObjectType);
  TQRVConfigManager* Config = Session.ConfigManager();
  Config->BeginRead();
  // Object stays null until the lookup finds it, because Message dereferences it; the catch below
  // reports Incomplete only when it is set.
  TQRVPrivilegedConfigObject* Object = nullptr;
  auto Message = [&](int32_t Phase) {
    Session.StatusMessage(Granting ? GrantPrivilegeStatusText(Phase, *Object, PrivilegeName)
                                   : RevokePrivilegeStatusText(Phase, *Object, PrivilegeName),
                          false);
  };
  try {
    FCatalogManager->BeginUpdate();
    try {
      // The grantee is looked up before the object, so a failure in either lookup cancels the
      // catalog update before any status message goes out.
      auto* Grantee =
          static_cast<TQRVAuthorization*>(Session.Config()->Authorizations().FindByName(AuthorizationName, true));
      Object = static_cast<TQRVPrivilegedConfigObject*>(
          GrantList(DefaultSchema(), ObjectType).FindByName(ObjectName, true));
      Message(StatusPhaseStart);
      // Only sessions that are not the system user go through CheckSystemObject.
      if (!Session.IsSystemUser()) Object->CheckSystemObject();
      adminsteps::ChangeGrant(*Object, Session.CurrentUser(), Grantee, Privilege, Granting);
      // EndUpdate sits inside the inner try, so if writing the catalog throws, CancelUpdate still
      // runs and the outer catch still ends the read.
      FCatalogManager->EndUpdate();
    } catch (...) {
      if (Object != nullptr) Quietly([&] { Message(StatusPhaseIncomplete); });
      Quietly([&] { FCatalogManager->CancelUpdate(); });
      throw;
    }
  } catch (...) {
    Quietly([&] { Config->EndRead(); });
    throw;
  }
  Config->EndRead();
  // Done is reported only after both brackets have closed; if EndRead throws, no Done message is
  // sent.
  Message(StatusPhaseDone);
}

void TQRVLocalDatabaseManager::GrantPrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName,
                                              int32_t ObjectType, int32_t PrivilegeToGrant) {
  ChangePrivilege(AuthorizationName, ObjectName, ObjectType, PrivilegeToGrant, true);
}

void TQRVLocalDatabaseManager::RevokePrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName,
                                               int32_t ObjectType, int32_t PrivilegeToRevoke) {
  ChangePrivilege(AuthorizationName, ObjectName, ObjectType, PrivilegeToRevoke, false);
}

}  // namespace qrv
