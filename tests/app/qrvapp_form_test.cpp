// The generator's form as its stored description makes it: window,
// controls, components and the engine started with the program's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FBugMain.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "qrvapp_fixture.h"

namespace qrv::test {
namespace {

using host::AnchorBit;
using host::TRect;

using GeneratorFormReadTest = GeneratorFormTest;

// Each expectation compares the newly created form with fixed values, so a change to the form's
// stored description must be made here too.
TEST_F(GeneratorFormReadTest, WindowAndControlsAsDescribed) {
  TForm1* Form = NewForm();
  EXPECT_EQ(Form->Name(), u"Form1");
  EXPECT_EQ(Form->Caption(), u"kavri Videolist Generator");
  EXPECT_EQ(Form->Left(), 385);
  EXPECT_EQ(Form->Top(), 125);
  EXPECT_EQ(Form->ClientWidth(), 1018);
  EXPECT_EQ(Form->ClientHeight(), 630);
  EXPECT_EQ(Form->Color(), host::clBtnFace);
  EXPECT_EQ(Form->Font().Name, u"Segoe UI");
  EXPECT_EQ(Form->Font().Height, -11);
  EXPECT_EQ(Form->Font().Charset, host::DEFAULT_CHARSET);
  EXPECT_EQ(Form->Font().Color, host::clWindowText);
  EXPECT_TRUE(Form->ShowHint());
  EXPECT_EQ(Form->PixelsPerInch(), 96);

  // Bounds are left, top, width and height; the resize check below only works out with width and
  // height, not right and bottom.
  struct Case {
    host::TControl* Control;
    TRect Bounds;
    host::TAnchors Anchors;
    int32_t TabOrder;
  };
  // A control anchored only top and right moves sideways when the window widens and keeps its own
  // size and top.
  const host::TAnchors TopRight = AnchorBit(host::akTop) | AnchorBit(host::akRight);
  const Case Cases[] = {
      {Form->btnStart, {920, 8, 89, 25}, TopRight, 0},
      {Form->btnCancel, {920, 39, 90, 25}, TopRight, 1},
      {Form->memLog, {8, 8, 906, 614}, 0x0F, 2},
  };
  // SCOPED_TRACE adds the control's name to any failure inside the loop, so a mismatch says which
  // row of Cases failed.
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Control->Name()));
    EXPECT_EQ(C.Control->Parent(), Form);
    EXPECT_EQ(C.Control->BoundsRect(), C.Bounds);
    EXPECT_EQ(C.Control->Anchors(), C.Anchors);
    EXPECT_EQ(C.Control->TabOrder(), C.TabOrder);
    EXPECT_TRUE(C.Control->Enabled());
  }
  // The tab order list must follow the TabOrder values 0, 1 and 2 given in Cases, not the order
  // the controls were created in.
  const std::vector<host::TControl*> Tabs = Form->TabOrderList();
  const std::vector<host::TControl*> Expected = {Form->btnStart, Form->btnCancel, Form->memLog};
  EXPECT_EQ(Tabs, Expected);
  EXPECT_EQ(Form->btnStart->Caption(), u"Start");
  EXPECT_EQ(Form->btnCancel->Caption(), u"Cancel");
  EXPECT_TRUE(Form->memLog->ReadOnly());
  EXPECT_FALSE(Form->memLog->HideSelection());
  EXPECT_EQ(Form->memLog->ScrollBars(), host::ssBoth);
  EXPECT_FALSE(Form->memLog->WordWrap());
  EXPECT_EQ(Form->memLog->Lines().Count(), 0);
  EXPECT_FALSE(Form->Cancelled());

  // The log grows with the window; the buttons keep to its top right.
  Form->SetClientSize(1218, 730);
  // Worked numbers: the client area grows from 1018 by 630 to 1218 by 730, so 200 wider and 100
  // taller. The log keeps left and top at 8, and its width goes from 906 to 1106 and its height
  // from 614 to 714. Each button's left goes from 920 to 1120, while its top and size stay the
  // same.
  EXPECT_EQ(Form->memLog->BoundsRect(), (TRect{8, 8, 1106, 714}));
  EXPECT_EQ(Form->btnStart->BoundsRect(), (TRect{1120, 8, 89, 25}));
  EXPECT_EQ(Form->btnCancel->BoundsRect(), (TRect{1120, 39, 90, 25}));
}

// Only the form is created here; no Start click and no set-up run, so the checks see the
// components just as the form built them.
TEST_F(GeneratorFormReadTest, ComponentsNamedAndBoundToTheAutomaticSession) {
  TForm1* Form = NewForm();
  ASSERT_NE(Form->tblVideoList, nullptr);
  ASSERT_NE(Form->Database, nullptr);
  ASSERT_NE(Form->DBSession, nullptr);
  ASSERT_NE(Form->DBEngine, nullptr);
  // The session names itself (its number + 1 in a fresh process) and
  // pushes the name into the table and the database.
  EXPECT_EQ(Form->DBSession->SessionName(), u"DBSession_1");
  EXPECT_EQ(Form->tblVideoList->SessionName(), u"DBSession_1");
  EXPECT_EQ(Form->Database->SessionName(), u"DBSession_1");
  // Beyond a matching name, the database points at the form's own session object.
  EXPECT_EQ(Form->Database->Session(), Form->DBSession);
  EXPECT_EQ(Form->tblVideoList->DatabaseName(), u"Vostrel");
  EXPECT_EQ(Form->tblVideoList->TableName(), u"VideoList");
  EXPECT_EQ(Form->Database->DatabaseName(), u"Vostrel");
  EXPECT_EQ(Form->Database->Database(), u"Vostrel");
  // Nothing connects or opens while the form is read.
  EXPECT_FALSE(Form->tblVideoList->Active());
  EXPECT_FALSE(Form->Database->Connected());
  EXPECT_FALSE(Form->DBSession->Connected());

  // A const reference, so the checks below only read the session's stored properties.
  const TQRVSession& S = *Form->DBSession;
  EXPECT_TRUE(S.AutoSessionName());
  EXPECT_EQ(S.LoginUser(), u"Administrator");
  EXPECT_EQ(S.LoginPassword(), u"KTVPrimary");
  EXPECT_EQ(S.CharacterSet(), csAnsi);
  EXPECT_TRUE(S.LocalLargeFileSupport());
  EXPECT_FALSE(S.LocalCacheModules());
  EXPECT_TRUE(S.RemoteEncryption());
  EXPECT_EQ(S.RemoteAddress(), u"127.0.0.1");
  EXPECT_EQ(S.RemotePort(), 211);
  // The mask is compared as a plain number; the engine check uses the same value, so the session
  // and the engine must stay in step.
  EXPECT_EQ(LogCategoriesToBits(S.LocalLogCategories()), 7);
  // Each pair is an actual value and its wanted text. A failure in the loop prints both strings
  // but not the property's name.
  const std::pair<std::u16string, std::u16string> SessionTexts[] = {
      {S.LocalSignature(), u"zrm_hallmarks"},       {S.LocalEncryptionPassword(), u"quorvantile"},
      {S.LocalConfigName(), u"QRVConfig"},          {S.LocalConfigExtension(), u".QRVCfg"},
      {S.LocalLockExtension(), u".QRVLck"},         {S.LocalLogExtension(), u".QRVLog"},
      {S.LocalCatalogName(), u"QRVDatabase"},       {S.LocalCatalogExtension(), u".QRVCat"},
      {S.LocalBackupExtension(), u".QRVBkp"},       {S.LocalUpdateExtension(), u".QRVUpd"},
      {S.LocalTableExtension(), u".QRVTbl"},        {S.LocalTableIndexExtension(), u".QRVIdx"},
      {S.LocalTableBlobExtension(), u".QRVBlb"},    {S.LocalTablePublishExtension(), u".QRVPbl"},
      {S.RemoteSignature(), u"zrm_hallmarks"},
  };
  for (const auto& [Actual, Wanted] : SessionTexts) EXPECT_EQ(Actual, Wanted);
}

// Creating the form alone starts the engine: it is active and has a handle without any Start
// click.
TEST_F(GeneratorFormReadTest, EngineStartsInLoadedWithTheProgramFolder) {
  TForm1* Form = NewForm();
  const TQRVEngineInstance& E = Form->DBEngine->Instance();
  EXPECT_TRUE(Form->DBEngine->Active());
  ASSERT_NE(E.Handle(), nullptr);
  // The folder of the program file, without a trailing "/".
  EXPECT_EQ(E.ConfigPath(), platform::Utf8ToUtf16(FDir));
  // The fixture set the program name to Path("vantrel_generator"), so the folder both the engine
  // and the session must report is the test's folder FDir.
  EXPECT_EQ(Form->DBSession->LocalConfigPath(), platform::Utf8ToUtf16(FDir));
  // No design-time folder is stored: temporary tables stay in the
  // environment's temporary folder.
  EXPECT_EQ(E.TempTablesPath(), E.GetTempTablesPath());
  EXPECT_EQ(E.CharacterSet(), csAnsi);
  EXPECT_TRUE(E.LargeFileSupport());
  EXPECT_FALSE(E.CacheModules());
  EXPECT_FALSE(E.UseLocalSessionEngineSettings());
  EXPECT_EQ(LogCategoriesToBits(E.LogCategories()), 7);
  // ASSERT stops the test here, so Strings(0) below is never read from an empty list.
  ASSERT_EQ(E.ServerAuthorizedAddresses().Count(), 1);
  EXPECT_EQ(E.ServerAuthorizedAddresses().Strings(0), u"*");
  const std::pair<std::u16string, std::u16string> EngineTexts[] = {
      {E.Signature(), u"zrm_hallmarks"},         {E.EncryptionPassword(), u"quorvantile"},
      {E.ConfigName(), u"QRVConfig"},            {E.ConfigExtension(), u".QRVCfg"},
      {E.LockExtension(), u".QRVLck"},           {E.LogExtension(), u".QRVLog"},
      {E.CatalogName(), u"QRVDatabase"},         {E.CatalogExtension(), u".QRVCat"},
      {E.BackupExtension(), u".QRVBkp"},         {E.UpdateExtension(), u".QRVUpd"},
      {E.TableExtension(), u".QRVTbl"},          {E.TableIndexExtension(), u".QRVIdx"},
      {E.TableBlobExtension(), u".QRVBlb"},      {E.TablePublishExtension(), u".QRVPbl"},
      {E.ServerName(), u"QRVSrvr"},              {E.ServerDescription(), u"Vantrel Server"},
      {E.ServerEncryptionPassword(), u"quorvantile"},
  };
  for (const auto& [Actual, Wanted] : EngineTexts) EXPECT_EQ(Actual, Wanted);
}

// A plain test without the fixture, because ExtractFileDir only works on the string. Worked cases:
// a trailing slash leaves the path without it, a name directly under the root keeps "/", and a
// bare name or an empty string gives an empty folder.
TEST(GeneratorFileDirTest, FolderOfTheProgramFile) {
  const std::pair<std::u16string, std::u16string> Cases[] = {
      {u"/opt/vantrel/vantrel_generator", u"/opt/vantrel"},
      {u"/opt/vantrel/", u"/opt/vantrel"},
      {u"/vantrel_generator", u"/"},
      {u"vantrel_generator", u""},
      {u"", u""},
  };
  // The input name is streamed into the failure message, because the expectation alone does not
  // say which case failed.
  for (const auto& [Name, Folder] : Cases) EXPECT_EQ(ExtractFileDir(Name), Folder) << platform::Utf16ToUtf8(Name);
}

}  // namespace
}  // namespace qrv::test
