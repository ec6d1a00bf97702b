/*
 * Checks, once for each of the two base kinds through a typed suite, how members of a catalog
 * collection are numbered and marked, and which objects mark the catalog. In the shared fixture,
 * Config is built first and Catalog is built over it. AddNamed is the one path every test uses to
 * put a named member into a collection. The untyped tests cover where ConfigVersion and the
 * character set come from, how the catalog's own ID counter advances and wraps, and when a version
 * change marks the catalog.
 */
#include <gtest/gtest.h>

#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvconfig.h"

namespace qrv {
namespace {

// A catalog collection of plain and of privileged catalog objects: both
// bases must number and mark the same way.
class TPlainObjects : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;
  std::unique_ptr<TQRVConfigObject> CreateObject() override {
    return std::make_unique<TQRVCatalogObject>(Config(), Catalog());
  }
};

class TPrivilegedObjects : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;
  // Same as the plain kind, but the objects built are privileged catalog objects, so each typed
  // test also runs against the privileged base.
  std::unique_ptr<TQRVConfigObject> CreateObject() override {
    return std::make_unique<TQRVPrivilegedCatalogObject>(Config(), Catalog());
  }
};

template <typename TObjects>
class CatalogBases : public ::testing::Test {
 protected:
  TQRVConfig Config;
  // Catalog keeps a pointer to Config, so Config must stay declared above it to be built first.
  TQRVCatalog Catalog{&Config};

  // Ownership of the new object moves into the collection; the returned pointer stays valid only
  // as long as the collection holds it.
  TQRVConfigObject* AddNamed(TObjects& Objects, std::u16string_view Name) {
    std::unique_ptr<TQRVConfigObject> Obj = Objects.GetNewObject();
    Obj->SetName(Name);
    return Objects.Add(std::move(Obj));
  }
};

using BaseKinds = ::testing::Types<TPlainObjects, TPrivilegedObjects>;
TYPED_TEST_SUITE(CatalogBases, BaseKinds);

TYPED_TEST(CatalogBases, MembersTakeTheCatalogsNextIDAndMarkOnlyTheCatalog) {
  // The catalog is 1; its two schemas drew 3 and 4.
  ASSERT_EQ(this->Catalog.ID(), 1);
  ASSERT_EQ(this->Catalog.LastID(), 4);
  const int32_t ConfigLastID = this->Config.LastID();
  // The config's counter and flag are saved here so the test can show that adding to a catalog
  // collection neither draws a config ID nor marks the config.
  this->Config.SetModified(false);

  auto Objects = Create<TypeParam>(&this->Config, &this->Catalog);
  TQRVConfigObject* First = this->AddNamed(*Objects, u"A");
  TQRVConfigObject* Second = this->AddNamed(*Objects, u"B");
  // Numbers come from the catalog's counter: LastID 4 gives 4 + 1 = 5 here and 6 for the second
  // member.
  EXPECT_EQ(First->ID(), 5);
  EXPECT_EQ(Second->ID(), 6);
  EXPECT_EQ(this->Catalog.LastID(), 6);
  EXPECT_TRUE(this->Catalog.Modified());
  EXPECT_TRUE(First->Modified());
  EXPECT_EQ(this->Config.LastID(), ConfigLastID);
  EXPECT_FALSE(this->Config.Modified());

  // Without a catalog nothing numbers the object, and nothing is marked.
  auto Loose = Create<TypeParam>(&this->Config, nullptr);
  // With a null catalog the member keeps ID 0 and its modified flag stays clear.
  TQRVConfigObject* Unnumbered = this->AddNamed(*Loose, u"C");
  EXPECT_EQ(Unnumbered->ID(), 0);
  EXPECT_FALSE(Unnumbered->Modified());
  EXPECT_FALSE(this->Config.Modified());
}

TYPED_TEST(CatalogBases, OnlyStoredObjectsMarkTheCatalog) {
  auto Objects = Create<TypeParam>(&this->Config, &this->Catalog);
  struct Case {
    const char* Label;
    const char16_t* Name;
    void (*Setup)(TQRVConfigObject&);
    bool Marks;
  };
  const Case Cases[] = {
      {"member", u"M", [](TQRVConfigObject&) {}, true},
      {"system", u"S", [](TQRVConfigObject& O) { O.SetSystemObject(true); }, false},
      {"temporary", u"T", [](TQRVConfigObject& O) { O.SetTemporary(true); }, false},
      {"session temporary", u"U", [](TQRVConfigObject& O) { O.SetTemporaryForSession(true); }, false},
  };
  // In the member row the description change marks the catalog; in the system, temporary and
  // session-temporary rows it does not.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Label);
    TQRVConfigObject* Obj = this->AddNamed(*Objects, C.Name);
    C.Setup(*Obj);
    // Adding a member already marks the catalog, so the flag is cleared after Setup to measure
    // only the SetDescription call.
    this->Catalog.SetModified(false);
    Obj->SetDescription(u"changed");
    EXPECT_EQ(this->Catalog.Modified(), C.Marks);
  }
  // A parentless object (the collection itself here) never marks.
  this->Catalog.SetModified(false);
  Objects->SetDescription(u"changed");
  EXPECT_FALSE(this->Catalog.Modified());
}

// ConfigVersion of a catalog member follows the catalog, a loose member answers a default
// Currency, and a collection answers its stored version only when it has no catalog.
TEST(CatalogBases, VersionComesFromTheCatalogOrTheStoredCollectionVersion) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  Catalog.SetVersion(Currency{20400});
  Catalog.SetModified(false);
  EXPECT_EQ(Catalog.ConfigVersion(), Currency{20400});
  EXPECT_EQ(Catalog.GetTypeName(), u"catalog");
  EXPECT_FALSE(Catalog.GetNameRequired());

  TQRVCatalogObject InCatalog(&Config, &Catalog);
  TQRVPrivilegedCatalogObject PrivilegedInCatalog(&Config, &Catalog);
  EXPECT_EQ(InCatalog.ConfigVersion(), Currency{20400});
  EXPECT_EQ(PrivilegedInCatalog.ConfigVersion(), Currency{20400});

  TQRVCatalogObject Loose(&Config, nullptr);
  TQRVPrivilegedCatalogObject PrivilegedLoose(&Config, nullptr);
  EXPECT_EQ(Loose.ConfigVersion(), Currency{});
  EXPECT_EQ(PrivilegedLoose.ConfigVersion(), Currency{});

  // A collection without a catalog (a result set's columns) answers what
  // its owner stored; with a catalog, the catalog's.
  auto WithCatalog = Create<TPlainObjects>(&Config, &Catalog);
  WithCatalog->SetCatalogVersion(Currency{10600});
  // Although 10600 was stored, the collection has a catalog, so it answers the catalog's 20400.
  EXPECT_EQ(WithCatalog->CatalogVersion(), Currency{20400});
  auto Bare = Create<TPlainObjects>(&Config, nullptr);
  Bare->SetCatalogVersion(Currency{10600});
  Bare->SetCatalogCharacterSet(1);
  std::unique_ptr<TQRVConfigObject> Member = Bare->GetNewObject();
  Member->SetName(u"C");
  TQRVConfigObject* Added = Bare->Add(std::move(Member));
  // The member of a catalogless collection takes the version its collection stored, and the
  // collection reports the stored character set 1.
  EXPECT_EQ(Added->ConfigVersion(), Currency{10600});
  EXPECT_EQ(Bare->ConfigCharacterSet(), 1);
}

TEST(CatalogBases, CatalogVersionChangeMarksItModified) {
  TQRVConfig Config;
  TQRVCatalog Catalog(&Config);
  EXPECT_FALSE(Catalog.Modified());
  // A new catalog's LastID is 4, so the next ID is 4 + 1 = 5, and drawing it marks the catalog.
  const int32_t Next = Catalog.GetNextID();
  EXPECT_EQ(Next, 5);
  EXPECT_TRUE(Catalog.Modified());
  Catalog.SetModified(false);
  // Setting the version to the value it already has leaves the catalog unmarked; only a different
  // value marks it.
  Catalog.SetVersion(Catalog.Version());
  EXPECT_FALSE(Catalog.Modified());
  Catalog.SetVersion(Currency{20500});
  EXPECT_TRUE(Catalog.Modified());
  EXPECT_EQ(Catalog.Database(), nullptr);

  // Once LastID sits at the largest int32 value, the counter wraps and the next ID drawn is 1.
  Catalog.SetLastID(2147483647);
  EXPECT_EQ(Catalog.GetNextID(), 1);
}

}  // namespace
}  // namespace qrv
