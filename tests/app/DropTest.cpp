// Drag and drop of the main window: the drop target, drop source, data
// object and format enumerator on their own, then files dragged onto the
// window and the previewed file dragged out, with synthetic Qt drag events
// (offscreen).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <filesystem>

#include "app/Unit1.h"
#include "app/Unit1Drop.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/GlobalMemory.h"
#include "platform/ole/QtDragBridge.h"
#include "platform/ole/UriList.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/OleDragObjects.h"
#include "tests/support/TempDir.h"

namespace {

// Registers AppEnvironment with gtest for the whole program. gtest takes ownership of the object
// and runs its set-up before the first test; kEnv exists only so the call happens during static
// initialisation.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;
using namespace ole;

// ---- the four classes on their own ----

// A data object offering one held file list, made as StartFileDrag makes it.
CImpIDataObject* FileListData(const std::string& path) {
  // The object starts with the creator's single reference, which the caller must release.
  auto* data = new CImpIDataObject;
  FORMATETC format = kFileListFormat;
  // NewDropFiles builds the block that lists the one path. Because fRelease is true the object
  // takes that block, so the caller must not free it.
  STGMEDIUM medium{TYMED_HGLOBAL, NewDropFiles({path}), nullptr};
  EXPECT_EQ(data->SetData(&format, &medium, true), S_OK);
  return data;
}

std::string FirstPathOf(const STGMEDIUM& medium) {
  // Gives "" for a list with no files, so a comparison fails instead of reading past the list.
  const win::DroppedFileList list = DroppedFilesOf(medium.hGlobal);
  return list.files.empty() ? "" : list.files.front();
}

TEST(DropObjectsTest, ReferenceCountsAndInterfaces) {
  auto* target = new TDropTarget(nullptr);
  auto* source = new TDropSource;
  auto* data = new CImpIDataObject;
  IEnumFORMATETC* formats = nullptr;
  // The enumerator starts with one reference, like the three objects above, so all four can go
  // through the same checks.
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  struct Case {
    const char* what;
    IUnknown* object;
    IID own;
  };
  const Case cases[] = {{"drop target", target, IID_IDropTarget},
                        {"drop source", source, IID_IDropSource},
                        {"data object", data, IID_IDataObject},
                        {"enumerator", formats, IID_IEnumFORMATETC}};
  for (const Case& c : cases) {
    // Every object starts with the creator's one reference.
    EXPECT_EQ(c.object->AddRef(), 2u) << c.what;
    EXPECT_EQ(c.object->Release(), 1u) << c.what;
    // out starts out pointing at itself, a non-null value, so the check after the failed query
    // shows that the call cleared it.
    void* out = &out;
    // Each successful QueryInterface adds a reference. After the two queries the count is 3, and
    // the two releases bring it back to 2 and then to 1.
    EXPECT_EQ(c.object->QueryInterface(c.own, &out), S_OK) << c.what;
    EXPECT_EQ(out, static_cast<void*>(c.object)) << c.what;
    EXPECT_EQ(c.object->QueryInterface(IID_IUnknown, &out), S_OK) << c.what;
    EXPECT_EQ(c.object->Release(), 2u) << c.what;
    EXPECT_EQ(c.object->Release(), 1u) << c.what;
    // Asks for an interface the object does not implement: IDataObject for the drop target,
    // IDropTarget for the other three.
    const IID other = c.own == IID_IDropTarget ? IID_IDataObject : IID_IDropTarget;
    // A refused query adds no reference, so the release below is the last one.
    EXPECT_EQ(c.object->QueryInterface(other, &out), E_NOINTERFACE) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(c.object->Release(), 0u) << c.what;  // destroyed
  }
}

TEST(DropObjectsTest, DropSourceAnswers) {
  auto* source = new TDropSource;
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT answer;
  } cases[] = {
      {true, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {true, 0, DRAGDROP_S_CANCEL},
      {false, 0, DRAGDROP_S_DROP},
      {false, MK_RBUTTON | MK_SHIFT, DRAGDROP_S_DROP},
      {false, MK_LBUTTON, S_OK},
      {false, MK_LBUTTON | MK_CONTROL, S_OK},
  };
  // Escape cancels whatever buttons are held. With the left button up the drag drops, even when
  // the right button and Shift are down. While the left button stays down the drag goes on.
  for (const Case& c : cases)
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.answer) << c.escape << " " << c.keys;
  // For each of these effects the source leaves the cursor to OLE's defaults.
  for (DWORD effect : {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE})
    EXPECT_EQ(source->GiveFeedback(effect), DRAGDROP_S_USEDEFAULTCURSORS);
  source->Release();
}

TEST(DropObjectsTest, DataObjectHandsOutAFreshListSizedToThePath) {
  // Counted before the object exists, so the final comparison shows that every block made here was
  // freed.
  const std::size_t blocks = GlobalBlocksInUse();
  // Longer than the platform's fixed 541-byte blocks could hold.
  const std::string path = "/tmp/" + std::string(700, 'x') + "/Sch\xF6n #1 50%.jpg";
  CImpIDataObject* data = FileListData(path);
  FORMATETC format = kFileListFormat;
  STGMEDIUM first, second;
  ASSERT_EQ(data->GetData(&format, &first), S_OK);
  ASSERT_EQ(data->GetData(&format, &second), S_OK);
  EXPECT_NE(first.hGlobal, second.hGlobal);  // each receiver gets its own block
  EXPECT_EQ(first.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(first.pUnkForRelease, nullptr);
  // The path is 5 + 700 + 18 = 723 bytes, so the block is 20 + 723 + 2 = 745 bytes: a 20-byte
  // header, the path, and two zero bytes that end the path and the list.
  EXPECT_EQ(GlobalSize(first.hGlobal), 20 + path.size() + 2);
  EXPECT_EQ(FirstPathOf(first), path);
  EXPECT_EQ(data->Release(), 0u);              // the held block goes with the object
  // Two more than at the start: the two handed-out copies outlive the object that made them.
  EXPECT_EQ(GlobalBlocksInUse(), blocks + 2);  // the handed-out ones are the receivers'
  EXPECT_EQ(FirstPathOf(second), path);
  ReleaseStgMedium(&first);
  ReleaseStgMedium(&second);
  EXPECT_EQ(GlobalBlocksInUse(), blocks);
}

TEST(DropObjectsTest, DataObjectFormatRules) {
  const std::size_t blocks = GlobalBlocksInUse();
  CImpIDataObject* data = FileListData("/tmp/a.jpg");
  FORMATETC files = kFileListFormat;
  FORMATETC text{1, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};  // CF_TEXT
  FORMATETC thumbnail = files;
  thumbnail.dwAspect = 2;  // DVASPECT_THUMBNAIL
  FORMATETC fileMedium = files;
  fileMedium.tymed = 2;  // TYMED_FILE
  STGMEDIUM medium;

  // Getting data.
  EXPECT_EQ(data->GetData(nullptr, &medium), E_INVALIDARG);
  EXPECT_EQ(data->GetData(&files, nullptr), E_INVALIDARG);
  // GetData reports a wrong aspect or a file medium only as DV_E_FORMATETC, while QueryGetData
  // below names the field that fails.
  EXPECT_EQ(data->GetData(&thumbnail, &medium), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(&fileMedium, &medium), DV_E_FORMATETC);
  // GetDataHere never fills a caller's medium, yet a null format is still reported as invalid
  // rather than as not implemented.
  EXPECT_EQ(data->GetDataHere(&files, &medium), E_NOTIMPL);
  EXPECT_EQ(data->GetDataHere(nullptr, &medium), E_INVALIDARG);

  // A receiver's own format is kept, listed and confirmed, never served.
  STGMEDIUM note{TYMED_HGLOBAL, GlobalAlloc(GMEM_MOVEABLE, 4), nullptr};
  // Without fRelease the object would have to copy the medium, and it refuses; only a hand-over of
  // ownership is accepted.
  EXPECT_EQ(data->SetData(&text, &note, false), E_FAIL);
  EXPECT_EQ(data->SetData(nullptr, &note, true), E_INVALIDARG);
  EXPECT_EQ(data->SetData(&text, &note, true), S_OK);
  EXPECT_EQ(data->QueryGetData(&text), S_OK);
  EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
  STGMEDIUM newer{TYMED_HGLOBAL, GlobalAlloc(GMEM_MOVEABLE, 4), nullptr};
  // The held list, note and newer made three blocks. Replacing note frees it, which leaves two.
  EXPECT_EQ(data->SetData(&text, &newer, true), S_OK);  // replaces, frees the old block
  EXPECT_EQ(GlobalBlocksInUse(), blocks + 2);

  // Asking for data.
  EXPECT_EQ(data->QueryGetData(nullptr), S_FALSE);
  EXPECT_EQ(data->QueryGetData(&files), S_OK);
  EXPECT_EQ(data->QueryGetData(&thumbnail), DV_E_DVASPECT);
  EXPECT_EQ(data->QueryGetData(&fileMedium), DV_E_TYMED);
  FORMATETC bitmap{2, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // A format the object does not hold at all, such as 2, is reported as DV_E_TYMED, the same code
  // as a wrong medium for the held list.
  EXPECT_EQ(data->QueryGetData(&bitmap), DV_E_TYMED);
  FORMATETC canonical = files;
  // The canonical form is the format itself: the call answers DATA_S_SAMEFORMATETC and clears the
  // target device pointer.
  EXPECT_EQ(data->GetCanonicalFormatEtc(&files, &canonical), DATA_S_SAMEFORMATETC);
  EXPECT_EQ(canonical.ptd, nullptr);
  // No advise sinks are kept: DAdvise and DUnadvise are not implemented, and EnumDAdvise answers
  // that advising is unsupported.
  EXPECT_EQ(data->DAdvise(&files, 0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(data->DUnadvise(0), E_NOTIMPL);
  EXPECT_EQ(data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

  // Five formats at most.
  for (CLIPFORMAT f = 100; f < 103; ++f) {
    FORMATETC more{f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM empty{TYMED_NULL, nullptr, nullptr};
    // A TYMED_NULL medium owns nothing, so these entries add no blocks.
    EXPECT_EQ(data->SetData(&more, &empty, true), S_OK) << f;
  }
  FORMATETC sixth{200, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM empty{TYMED_NULL, nullptr, nullptr};
  // The sixth format is refused with E_OUTOFMEMORY, and the enumeration below shows the five held
  // formats unchanged.
  EXPECT_EQ(data->SetData(&sixth, &empty, true), E_OUTOFMEMORY);

  // The enumerator lists them in held order.
  IEnumFORMATETC* list = reinterpret_cast<IEnumFORMATETC*>(&empty);
  // Only the formats to get are listed; for the formats to set, OLE_S_USEREG sends the caller to
  // the registry.
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &list), OLE_S_USEREG);
  EXPECT_EQ(list, reinterpret_cast<IEnumFORMATETC*>(&empty));  // not touched
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &list), S_OK);
  FORMATETC got[6];
  ULONG fetched = 0;
  // Asking for six of the five formats gives S_FALSE together with the five that exist.
  EXPECT_EQ(list->Next(6, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 5u);
  const CLIPFORMAT order[] = {CF_HDROP, 1, 100, 101, 102};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].cfFormat, order[i]) << i;
  list->Release();

  // Releasing the object frees the held list and the newer text block, which brings the count back
  // to where the test began.
  EXPECT_EQ(data->Release(), 0u);
  EXPECT_EQ(GlobalBlocksInUse(), blocks);
}

TEST(DropObjectsTest, EnumeratorSteps) {
  const FORMATETC formats[3] = {
      {1, nullptr, 1, -1, 1}, {2, nullptr, 1, -1, 1}, {3, nullptr, 1, -1, 1}};
  // Create returns an enumerator positioned at the first of the three formats.
  CEnumFormatEtc* e = CEnumFormatEtc::Create(formats, 3);
  ASSERT_NE(e, nullptr);
  FORMATETC got[3];
  ULONG fetched = 99;
  // Asking for zero counts as a short fetch: S_FALSE with nothing fetched.
  EXPECT_EQ(e->Next(0, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // A null output array is refused with S_FALSE rather than an error code, and the position does
  // not move: the next successful Next still returns format 1.
  EXPECT_EQ(e->Next(1, nullptr, &fetched), S_FALSE);
  EXPECT_EQ(e->Next(2, got, nullptr), S_FALSE);  // more than one needs a count
  EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, 1);
  // From position 1 only two formats are left, so Skip(3) fails, and the following Skip(1) lands
  // on the third format.
  EXPECT_EQ(e->Skip(3), S_FALSE);  // past the end: stays
  EXPECT_EQ(e->Skip(1), S_OK);
  IEnumFORMATETC* copy = nullptr;
  EXPECT_EQ(e->Clone(nullptr), S_FALSE);
  // The clone is made at position 2, before the reads below move e on.
  ASSERT_EQ(e->Clone(&copy), S_OK);
  EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);  // one left
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, 3);
  // At the end Next returns S_FALSE with nothing fetched.
  EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  // After Reset all three come back, and a fetch that gets everything it asked for is S_OK.
  EXPECT_EQ(e->Next(3, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(e->Skip(0), S_OK);
  // e is destroyed here; the clone is still used after it.
  EXPECT_EQ(e->Release(), 0u);
  // The clone has its own copy, at the position it was made.
  ASSERT_EQ(copy->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].cfFormat, 3);
  EXPECT_EQ(copy->Release(), 0u);
}

TEST(DropObjectsTest, DropTargetEffects) {
  // With no window the target can answer effects and accept drops, but it has nobody to hand the
  // file list to.
  auto* target = new TDropTarget(nullptr);
  CImpIDataObject* files = FileListData("/tmp/a.jpg");
  ListData none({});  // every GetData fails
  const POINTL at;
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  // DragOver answers none until a DragEnter has seen acceptable data.
  EXPECT_EQ(target->DragOver(0, at, &effect), S_OK);  // nothing entered yet
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // Data that offers the file list is accepted as a copy.
  EXPECT_EQ(target->DragEnter(files, MK_LBUTTON, at, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // Only a move is offered here, with Shift held, and the answer is still a copy.
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragOver(MK_LBUTTON | MK_SHIFT, at, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);  // never a move
  // After DragLeave the target no longer holds the data, so a later DragOver is refused again.
  EXPECT_EQ(target->DragLeave(), S_OK);
  EXPECT_EQ(target->DragOver(MK_LBUTTON, at, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // Data that yields no file list is refused from the start.
  EXPECT_EQ(target->DragEnter(&none, MK_LBUTTON, at, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = DROPEFFECT_COPY;
  // Dropping data without a file list fails with DV_E_FORMATETC and reports no effect.
  EXPECT_EQ(target->Drop(&none, 0, at, &effect), DV_E_FORMATETC);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // Counted just before the drop, so the check after it shows that the block GetData hands the
  // target is released within Drop.
  const std::size_t blocks = GlobalBlocksInUse();
  EXPECT_EQ(target->Drop(files, 0, at, &effect), S_OK);  // no window to tell
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(GlobalBlocksInUse(), blocks);  // the list was released
  // The test gives up its reference to files last, after the target has finished with it.
  files->Release();
  EXPECT_EQ(target->Release(), 0u);
}

// ---- the main window ----

class DropTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // A fatal failure in the base SetUp, such as a failed chdir, can leave form_ unset, so nothing
    // more may run.
    if (HasFatalFailure()) return;
    // Qt's windowHandle() stays null until a native window exists, so Window() and every drag
    // below depend on this call.
    form_->TopWidget()->winId();  // the window exists, as once shown
  }
  void TearDown() override {
    // Drag loops installed by the tests capture their locals by reference. Clearing the loop here
    // means no later drag can call into a finished test.
    SetDragLoop(nullptr);
    MainWindowFixture::TearDown();
  }
  QWindow* Window() { return form_->TopWidget()->windowHandle(); }
  std::string Size() { return form_->Label5->Caption() + "x" + form_->Label6->Caption(); }

  // Drags data over the window (enter, two moves: the preview, then the
  // file list) and drops it or leaves; the action the window answered for
  // the drop, or for the last move.
  Qt::DropAction Drag(const QMimeData& data, bool drop = true) {
    // The enter and the first move come at (600, 300), and the second move at (20, 20), in window
    // coordinates.
    return SendDrag(Window(), data, {QPoint(600, 300), {QPoint(600, 300), QPoint(20, 20)}}, drop);
  }
  void PressOnPreview(Qt::MouseButton button) {
    QWidget* image = form_->Image1->Widget();
    // The press lands two pixels inside the preview's corner, and the global point is mapped from
    // the same spot so both positions agree.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), image->mapToGlobal(QPointF(2, 2)),
                      button, button, Qt::NoModifier);
    // sendEvent delivers the event at once, so any drag the press starts, with its drag loop, has
    // finished when this returns.
    QCoreApplication::sendEvent(image, &press);
  }

  // Collects the message boxes the window asks for; DroppedNamesArriveByTheirBytes checks that it
  // stays empty.
  MessageBoxRecorder boxes_;
};

TEST_F(DropTest, TheWindowHoldsItsDropTargetUntilClosed) {
  ASSERT_NE(form_->DropTarget, nullptr);
  // The window's reference, the lock's and the registration's.
  EXPECT_EQ(form_->DropTarget->AddRef(), 4u);
  EXPECT_EQ(form_->DropTarget->Release(), 3u);
  // Closing gives up the window's hold on the target and clears the pointer.
  form_->Close();
  EXPECT_EQ(form_->DropTarget, nullptr);
  // Dropping on the closed window is refused.
  WriteJpeg(photos_ / "a.jpg", 80, 60);
  std::unique_ptr<QMimeData> files(UriData(FileUriList({photos_ / "a.jpg"})));
  EXPECT_EQ(Drag(*files), Qt::IgnoreAction);
  // The empty file name shows that nothing was opened.
  EXPECT_EQ(form_->FileListBox1->FileName(), "");
}

TEST_F(DropTest, DroppedNamesArriveByTheirBytes) {
  // Each case its own folder; the size tells the pictures apart.
  const std::string longFolder = photos_ / (std::string(200, 'L') + " " + std::string(50, 'o'));
  struct Case {
    std::string path;
    int width;
  };
  // Each width is unique, so the reported size tells which picture was opened.
  const Case cases[] = {
      {photos_ / "blank/Strand 1.jpg", 101},
      {photos_ / "umlaut/Sch\xC3\xB6ne Aussicht.jpg", 102},
      {photos_ / "hash/#1.jpg", 103},
      {photos_ / "percent/100% 50%25.jpg", 104},
      {photos_ / "latin1/\xE4pfel.jpg", 105},  // not UTF-8
      {longFolder + "/" + std::string(60, 'n') + ".jpg", 106},
  };
  // Keeps the last case longer than the 260-character MAX_PATH limit of the Windows API, wherever
  // photos_ lies.
  ASSERT_GT(cases[5].path.size(), 260u);
  for (const Case& c : cases) {
    fs::create_directories(fs::path(c.path).parent_path());
    WriteJpeg(c.path, c.width, 10);
  }
  for (const Case& c : cases) {
    std::unique_ptr<QMimeData> files(UriData(FileUriList({c.path})));
    // Each name goes through FileUriList and back, so a blank, #, % and a byte that is not UTF-8
    // must all survive the URI encoding.
    EXPECT_EQ(Drag(*files), Qt::CopyAction) << c.path;
    EXPECT_EQ(form_->FileListBox1->FileName(), c.path);
    EXPECT_EQ(Size(), std::to_string(c.width) + "x10") << c.path;
  }
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(DropTest, SeveralFilesDroppedOpenTheFirst) {
  WriteJpeg(photos_ / "b.jpg", 30, 20);
  WriteJpeg(photos_ / "a.jpg", 40, 20);
  // b.jpg comes first in the list but sorts after a.jpg by name, so a size of 30x20 shows that the
  // list order chose the file.
  std::unique_ptr<QMimeData> files(UriData(FileUriList({photos_ / "b.jpg", photos_ / "a.jpg"})));
  EXPECT_EQ(Drag(*files), Qt::CopyAction);
  EXPECT_EQ(form_->FileListBox1->FileName(), photos_ / "b.jpg");
  EXPECT_EQ(Size(), "30x20");
}

TEST_F(DropTest, OtherDataIsRefusedAndChangesNothing) {
  WriteJpeg(photos_ / "a.jpg", 40, 20);
  form_->SelectFileByPath(photos_ / "a.jpg");
  QMimeData text;
  text.setText(QString::fromStdString(photos_ / "a.jpg"));
  std::unique_ptr<QMimeData> remote(
      UriData("sftp://host/tmp/a.jpg\r\nhttps://example.org/b.jpg\r\n"));
  std::unique_ptr<QMimeData> mixed(UriData(FileUriList({photos_ / "a.jpg"})));
  // Appends a web URL to a list that already names a local file, so this case holds both kinds.
  mixed->setData("text/uri-list", mixed->data("text/uri-list") + "https://example.org/b.jpg\r\n");
  // Plain text naming a file, a list of remote URLs only, and the mixed list are all refused, the
  // mixed one despite its local file.
  const QMimeData* refused[] = {&text, remote.get(), mixed.get()};
  TempDir elsewhere;
  for (const QMimeData* data : refused) {
    // The directory is moved away before each case, so any navigation caused by a drop would show
    // in the check below.
    form_->DirectoryListBox1->SetDirectory(elsewhere.path());
    EXPECT_EQ(Drag(*data, false), Qt::IgnoreAction);  // no-drop throughout
    EXPECT_EQ(Drag(*data), Qt::IgnoreAction);
    EXPECT_EQ(form_->DirectoryListBox1->Directory(), elsewhere.path());
  }
  // A file dragged in and out again: nothing is sent; the next drag counts.
  std::unique_ptr<QMimeData> files(UriData(FileUriList({photos_ / "a.jpg"})));
  // The window answers copy for a file even when the drag leaves without dropping.
  EXPECT_EQ(Drag(*files, false), Qt::CopyAction);
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), elsewhere.path());
  EXPECT_EQ(Drag(*files), Qt::CopyAction);
  EXPECT_EQ(form_->FileListBox1->FileName(), photos_ / "a.jpg");
}

TEST_F(DropTest, ThePreviewedFileIsDraggedOutAsACopy) {
  WriteJpeg(photos_ / "Sch\xF6n #1.jpg", 40, 20);  // not UTF-8
  const std::size_t blocks = GlobalBlocksInUse();
  std::string uris, plain;
  Qt::DropActions allowed;
  int drags = 0;
  // Replaces the drag loop with one that records what was offered and answers copy, so no real
  // drag runs.
  SetDragLoop([&](QMimeData& data, Qt::DropActions actions) {
    ++drags;
    uris = data.data("text/uri-list").toStdString();
    plain = data.data("text/plain").toStdString();
    allowed = actions;
    return Qt::CopyAction;
  });
  PressOnPreview(Qt::LeftButton);  // nothing selected yet: no drag
  EXPECT_EQ(drags, 0);
  form_->SelectFileByPath(photos_ / "Sch\xF6n #1.jpg");
  PressOnPreview(Qt::RightButton);  // any button
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(uris, FileUriList({photos_ / "Sch\xF6n #1.jpg"}));
  // Percent-encoded: the blank becomes %20 and the # becomes %23, and the byte that is not UTF-8
  // is escaped as it stands, byte by byte.
  EXPECT_NE(uris.find("Sch%F6n%20%231.jpg"), std::string::npos);
  EXPECT_EQ(plain + "\r\n", uris);  // the URL: its text keeps the name's bytes
  // Only a copy is offered to the receiver.
  EXPECT_EQ(allowed, Qt::DropActions(Qt::CopyAction));
  EXPECT_EQ(GlobalBlocksInUse(), blocks);  // the drag's objects are gone
}

TEST_F(DropTest, ThePreviewDroppedOnItsOwnWindowArrivesAsADrop) {
  WriteJpeg(photos_ / "a b.jpg", 40, 20);
  WriteJpeg(photos_ / "c.jpg", 50, 20);
  form_->SelectFileByPath(photos_ / "a b.jpg");
  // The loop drops the drag's data straight back onto the main window through the fixture's Drag.
  SetDragLoop([&](QMimeData& data, Qt::DropActions) {
    form_->SelectFileByPath(photos_ / "c.jpg");  // the selection moves on meanwhile
    return Drag(data);
  });
  PressOnPreview(Qt::LeftButton);
  // The drop opens the file that was pressed on, not the selection at drop time, so the dragged
  // data was fixed when the drag started.
  EXPECT_EQ(form_->FileListBox1->FileName(), photos_ / "a b.jpg");
  EXPECT_EQ(Size(), "40x20");
}

TEST_F(DropTest, NoDropAndNoDragOutWhileABatchRuns) {
  WriteJpeg(photos_ / "a.jpg", 40, 20);
  WriteJpeg(photos_ / "b.jpg", 50, 20);
  TempDir other;
  WriteJpeg(other / "c.jpg", 60, 20);
  form_->SelectFileByPath(photos_ / "a.jpg");
  int drags = 0;
  SetDragLoop([&](QMimeData&, Qt::DropActions) {
    ++drags;
    return Qt::CopyAction;
  });
  // Starts as a copy, so only an answer from the drag can turn it into the ignore that is
  // expected.
  Qt::DropAction during = Qt::CopyAction;
  // The zero-delay timer fires only when events are processed. The test relies on Execute
  // processing them during the batch, so the drag and the press land mid-run.
  QTimer::singleShot(0, [&] {
    std::unique_ptr<QMimeData> files(UriData(FileUriList({other / "c.jpg"})));
    during = Drag(*files);
    PressOnPreview(Qt::LeftButton);
  });
  form_->AStartBatch->Execute();
  // The drop was ignored and the press started no drag.
  EXPECT_EQ(during, Qt::IgnoreAction);
  EXPECT_EQ(drags, 0);
  // The refused drop did not move the directory to other.
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), photos_.path());
  // After the run both work again.
  std::unique_ptr<QMimeData> files(UriData(FileUriList({other / "c.jpg"})));
  EXPECT_EQ(Drag(*files), Qt::CopyAction);
  EXPECT_EQ(form_->FileListBox1->FileName(), other / "c.jpg");
}

}  // namespace
