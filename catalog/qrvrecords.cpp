#include "catalog/qrvrecords.h"

#include "foundation/qrvcollate.h"
#include "foundation/qrvstream.h"

namespace qrv {

namespace {

const TQRVConfigObjectsClass TextFiltersClass{u"TextFilters"};
const TQRVConfigObjectsClass WordGeneratorsClass{u"WordGenerators"};
const TQRVConfigObjectsClass MigratorsClass{u"Migrators"};
const TQRVConfigObjectsClass JobsClass{u"Jobs"};
const TQRVConfigObjectsClass ModulesClass{u"Modules"};

constexpr int32_t MaxJobCount = 4096;

}  // namespace

std::u16string TQRVTextFilter::GetTypeName() const { return u"text filter"; }

int64_t TQRVTextFilter::GetMemorySize() const {
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FFilterType.size() + FModuleName.size()) * 2;
}

void TQRVTextFilter::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVTextFilter*>(&FromObject)) {
    FFilterType = From->FFilterType;
    FModuleName = From->FModuleName;
  }
}

bool TQRVTextFilter::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVTextFilter*>(&ObjectToCompare);
  return Other != nullptr && FFilterType == Other->FFilterType && TextEqualsNoCase(FModuleName, Other->FModuleName);
}

void TQRVTextFilter::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FFilterType);
  Stream.WriteString(FModuleName);
}

void TQRVTextFilter::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  Stream.ReadString(FFilterType);
  Stream.ReadString(FModuleName);
}

std::u16string TQRVWordGenerator::GetTypeName() const { return u"word generator"; }

int64_t TQRVWordGenerator::GetMemorySize() const {
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FModuleName.size()) * 2;
}

void TQRVWordGenerator::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVWordGenerator*>(&FromObject)) FModuleName = From->FModuleName;
}

bool TQRVWordGenerator::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVWordGenerator*>(&ObjectToCompare);
  return Other != nullptr && TextEqualsNoCase(FModuleName, Other->FModuleName);
}

void TQRVWordGenerator::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FModuleName);
}

void TQRVWordGenerator::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  Stream.ReadString(FModuleName);
}

const TQRVConfigObjectsClass& TQRVTextFilters::ClassType() { return TextFiltersClass; }
const TQRVConfigObjectsClass& TQRVTextFilters::GetClassType() const { return ClassType(); }
std::u16string TQRVTextFilters::GetTypeName() const { return u"text filter"; }
std::unique_ptr<TQRVConfigObject> TQRVTextFilters::CreateObject() { return std::make_unique<TQRVTextFilter>(Config()); }

const TQRVConfigObjectsClass& TQRVWordGenerators::ClassType() { return WordGeneratorsClass; }
const TQRVConfigObjectsClass& TQRVWordGenerators::GetClassType() const { return ClassType(); }
std::u16string TQRVWordGenerators::GetTypeName() const { return u"word generator"; }
std::unique_ptr<TQRVConfigObject> TQRVWordGenerators::CreateObject() {
  return std::make_unique<TQRVWordGenerator>(Config());
}

const TQRVConfigObjectsClass& TQRVMigrators::ClassType() { return MigratorsClass; }
const TQRVConfigObjectsClass& TQRVMigrators::GetClassType() const { return ClassType(); }
std::u16string TQRVMigrators::GetTypeName() const { return u"migrator"; }

const TQRVConfigObjectsClass& TQRVJobs::ClassType() { return JobsClass; }
const TQRVConfigObjectsClass& TQRVJobs::GetClassType() const { return ClassType(); }
std::u16string TQRVJobs::GetTypeName() const { return u"job"; }
int32_t TQRVJobs::GetMaxCount() const { return MaxJobCount; }

const TQRVConfigObjectsClass& TQRVModules::ClassType() { return ModulesClass; }
const TQRVConfigObjectsClass& TQRVModules::GetClassType() const { return ClassType(); }
std::u16string TQRVModules::GetTypeName() const { return u"module"; }

}  // namespace qrv
