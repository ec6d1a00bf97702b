// Base of the objects that users hold privileges on: databases, stores,
// schemas, tables, views, procedures and functions. Owner, grants and the
// effective-privilege cache join it with the users and roles.
#pragma once

#include <string>

#include "catalog/qrvlockable.h"

namespace qrv {

class TQRVPrivilegedConfigObject : public TQRVLockableConfigObject {
 public:
  using TQRVLockableConfigObject::TQRVLockableConfigObject;

  std::u16string GetTypeName() const override { return u"privileged object"; }
};

}  // namespace qrv
