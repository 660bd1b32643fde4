// Drop-target registration, the drag events of a registered window, the
// drag loop and sent messages, on Qt (offscreen).
#include <gtest/gtest.h>

#include <QMimeData>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/ole/DropFiles.h"
#include "platform/ole/GlobalMemory.h"
#include "platform/ole/OleDragDrop.h"
#include "platform/ole/QtDragBridge.h"
#include "platform/vcl/Forms.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/OleDragObjects.h"

namespace {

// Installs the environment holding the application object so forms can be built; the variable only
// makes the registration run at load time.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using namespace ole;

// The one format this target asks for: a file-drop list in global memory.
const FORMATETC kFiles{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

// A drop target that records what it is told and reads dropped lists.
// It lives on the stack: Release only counts.
class RecordingTarget final : public IDropTarget {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Only decrements; the object is on the stack, so reaching zero deletes nothing and tests read
  // refs to see how many references others hold.
  ULONG Release() override { return --refs; }
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) override {
    calls.push_back("enter");
    lastKeyState = keyState;
    // Recorded before effect is overwritten, so tests see what the drag offered.
    offered = *effect;
    // DragOver receives no data object, so the enter-time decision is kept for it.
    accepts = data->QueryGetData(&kFiles) == S_OK;
    *effect = accepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls.push_back("over");
    *effect = accepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    calls.push_back("drop");
    lastData = data;
    STGMEDIUM medium;
    // On success medium holds a new global block; a failure is returned so the drop is refused.
    const HRESULT got = data->GetData(&kFiles, &medium);
    if (FAILED(got)) {
      *effect = DROPEFFECT_NONE;
      return got;
    }
    dropped = DroppedFilesOf(medium.hGlobal).files;
    // Frees the list block, which tests check through GlobalBlocksInUse.
    ReleaseStgMedium(&medium);
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

  ULONG refs = 1;
  bool accepts = false;
  DWORD lastKeyState = 0;
  DWORD offered = 0;
  // Only compared with the object handed to DoDragDrop, to see that the same pointer arrives.
  IDataObject* lastData = nullptr;
  std::vector<std::string> calls;
  std::vector<std::string> dropped;
};

// A form whose window exists, with drag and drop initialised.
class OleDragDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts with exactly one initialisation; tests that nest or undo it restore it to
    // one before TearDown.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    // Asking for winId makes the native window exist, so windowHandle has a window to receive drag
    // events.
    form_.TopWidget()->winId();
  }
  void TearDown() override {
    // Revoking before uninitialising gives back the target's reference; when a test already
    // revoked, the error result is ignored.
    RevokeDragDrop(&form_);
    OleUninitialize();
    // Clears any drag loop a test set, since those lambdas capture that test's locals.
    SetDragLoop(nullptr);
  }
  QWindow* Window() { return form_.TopWidget()->windowHandle(); }

  // Drags data over the window (enter with Shift held, one move) and drops
  // it or leaves; the action the window answered last.
  Qt::DropAction Drag(const QMimeData& data, bool drop = true) {
    // Enters at (5, 5) with Shift, moves to (9, 9), and drops or leaves there.
    return SendDrag(Window(), data, {QPoint(5, 5), {QPoint(9, 9)}, Qt::ShiftModifier}, drop);
  }

  vcl::TForm form_{nullptr};
  RecordingTarget target_;
};

TEST_F(OleDragDropTest, RegistrationHoldsOneReferenceUntilRevoked) {
  EXPECT_EQ(RegisterDragDrop(nullptr, &target_), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RegisterDragDrop(&form_, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterDragDrop(&form_, &target_), S_OK);
  // One reference is the test's own, one is held by the registration.
  EXPECT_EQ(target_.refs, 2u);
  // A repeated registration fails without taking another reference.
  EXPECT_EQ(RegisterDragDrop(&form_, &target_), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(target_.refs, 2u);
  EXPECT_EQ(RevokeDragDrop(&form_), S_OK);
  EXPECT_EQ(target_.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(&form_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RevokeDragDrop(nullptr), DRAGDROP_E_INVALIDHWND);

  // Nested initialisation counts; registration needs one.
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  // Two calls undo both initialisations, leaving none, so the registration below fails.
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(RegisterDragDrop(&form_, &target_), E_OUTOFMEMORY);
  // Back to one initialisation for TearDown.
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
}

TEST_F(OleDragDropTest, LocksHoldAReferenceEach) {
  EXPECT_EQ(CoLockObjectExternal(nullptr, true, true), E_INVALIDARG);
  // Each lock adds one reference and each unlock removes one.
  EXPECT_EQ(CoLockObjectExternal(&target_, true, true), S_OK);
  EXPECT_EQ(CoLockObjectExternal(&target_, true, true), S_OK);
  EXPECT_EQ(target_.refs, 3u);
  EXPECT_EQ(CoLockObjectExternal(&target_, false, true), S_OK);
  EXPECT_EQ(CoLockObjectExternal(&target_, false, true), S_OK);
  EXPECT_EQ(target_.refs, 1u);
  // Unlocking with no lock held still succeeds and leaves the count.
  EXPECT_EQ(CoLockObjectExternal(&target_, false, true), S_OK);  // no lock held
  EXPECT_EQ(target_.refs, 1u);
}

TEST_F(OleDragDropTest, FilesFromAnotherProgramReachTheTarget) {
  ASSERT_EQ(RegisterDragDrop(&form_, &target_), S_OK);
  const std::size_t blocks = GlobalBlocksInUse();
  // %C3%B6 decodes to the UTF-8 bytes of ö and %20%23 to " #"; the paths must carry those decoded
  // bytes.
  std::unique_ptr<QMimeData> files(UriData("file:///tmp/Sch%C3%B6n%20%231.jpg\r\nfile:///b\r\n"));
  EXPECT_EQ(Drag(*files), Qt::CopyAction);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(target_.dropped, (std::vector<std::string>{"/tmp/Sch\xC3\xB6n #1.jpg", "/b"}));
  // SendDrag offers copy and move, which arrive as these two effects.
  EXPECT_EQ(target_.offered, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  // Left button from the event, Shift from the enter modifiers.
  EXPECT_EQ(target_.lastKeyState, MK_LBUTTON | MK_SHIFT);
  // The block made for the drop was freed by the target's ReleaseStgMedium.
  EXPECT_EQ(GlobalBlocksInUse(), blocks);  // the list was released
  // No reference to the target remains from the drag.
  EXPECT_EQ(target_.refs, 2u);             // the window's reference only
}

TEST_F(OleDragDropTest, OtherDataIsRefusedThroughout) {
  ASSERT_EQ(RegisterDragDrop(&form_, &target_), S_OK);
  QMimeData text;
  text.setText("/tmp/a.jpg");
  // A URL list naming no local file is refused like plain text.
  std::unique_ptr<QMimeData> remote(UriData("https://example.org/a.jpg\r\n"));
  const QMimeData* refused[] = {&text, remote.get()};
  for (const QMimeData* data : refused) {
    target_.calls.clear();
    target_.dropped.clear();
    // On leaving, the answer to the last move is returned, and it was a refusal.
    EXPECT_EQ(Drag(*data, false), Qt::IgnoreAction);
    EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "leave"}));
    EXPECT_EQ(Drag(*data), Qt::IgnoreAction);
    EXPECT_TRUE(target_.dropped.empty());
  }
}

TEST_F(OleDragDropTest, ARevokedOrDestroyedWindowTakesNoDrops) {
  ASSERT_EQ(RegisterDragDrop(&form_, &target_), S_OK);
  ASSERT_EQ(RevokeDragDrop(&form_), S_OK);
  std::unique_ptr<QMimeData> files(UriData("file:///a\r\n"));
  // After revocation no event reaches the target.
  Drag(*files);
  EXPECT_TRUE(target_.calls.empty());

  // A form destroyed while registered gives back the target's reference.
  {
    vcl::TForm other(nullptr);
    ASSERT_EQ(RegisterDragDrop(&other, &target_), S_OK);
    // Leaving this scope destroys the form while registered; the count below shows its reference
    // was returned.
    EXPECT_EQ(target_.refs, 2u);
  }
  EXPECT_EQ(target_.refs, 1u);
}

// A drop source that never stops the drag and asks for default cursors; Release only counts, as in
// RecordingTarget.
class CountingSource final : public IDropSource {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT QueryContinueDrag(BOOL, DWORD) override { return S_OK; }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
  ULONG refs = 1;
};

TEST_F(OleDragDropTest, ADragOffersTheFilesAsUrlsAndText) {
  const std::string latin1 = "/tmp/\xE4pfel 50%.jpg";
  ListData data({"/tmp/Strand #1.jpg", latin1});
  CountingSource source;
  std::string uris, text, plain;
  Qt::DropActions allowed;
  // Stands in for Qt's drag: it receives the mime data built from the data object and the allowed
  // actions, and what it returns decides the outcome.
  SetDragLoop([&](QMimeData& mime, Qt::DropActions actions) {
    uris = mime.data("text/uri-list").toStdString();
    text = mime.text().toStdString();
    allowed = actions;
    // While the loop runs, the drag holds one extra reference on both data and source; the checks
    // after the call show both are given back.
    EXPECT_EQ(data.refs, 2u);  // held by the drag
    EXPECT_EQ(source.refs, 2u);
    return Qt::CopyAction;
  });
  // 99 is no drop effect, so the check below shows DoDragDrop wrote the result.
  DWORD effect = 99;
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // Space becomes %20, # becomes %23, % becomes %25, and the non-UTF-8 byte E4 goes as %E4.
  EXPECT_EQ(uris, "file:///tmp/Strand%20%231.jpg\r\nfile:///tmp/%E4pfel%2050%25.jpg\r\n");
  // The text carries only the first path, unescaped.
  EXPECT_EQ(text, "/tmp/Strand #1.jpg");
  // DROPEFFECT_COPY alone maps to the copy action alone.
  EXPECT_EQ(allowed, Qt::DropActions(Qt::CopyAction));
  EXPECT_EQ(data.refs, 1u);
  EXPECT_EQ(source.refs, 1u);

  // A name that is not UTF-8 goes as its URL in the plain text, which
  // keeps its bytes where text would replace them.
  ListData odd({latin1});
  SetDragLoop([&](QMimeData& mime, Qt::DropActions) {
    plain = mime.data("text/plain").toStdString();
    return Qt::IgnoreAction;
  });
  // IgnoreAction from the loop counts as a cancel with no effect.
  EXPECT_EQ(DoDragDrop(&odd, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(plain, "file:///tmp/%E4pfel%2050%25.jpg");

  ListData none({});
  // A data object that offers no file list gives E_FAIL.
  EXPECT_EQ(DoDragDrop(&none, &source, DROPEFFECT_COPY, &effect), E_FAIL);
  EXPECT_EQ(DoDragDrop(nullptr, &source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(DoDragDrop(&data, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

TEST_F(OleDragDropTest, ADragDroppedOnOwnWindowHandsOverTheDraggedObject) {
  ASSERT_EQ(RegisterDragDrop(&form_, &target_), S_OK);
  ListData data({"/tmp/a b.jpg"});
  CountingSource source;
  // The loop sends the drag back to this form's window, so the registered target receives it.
  SetDragLoop([&](QMimeData& mime, Qt::DropActions) { return Drag(mime); });
  DWORD effect = DROPEFFECT_NONE;
  EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // The target gets the very data object given to DoDragDrop, not one rebuilt from the mime data.
  EXPECT_EQ(target_.lastData, &data);
  EXPECT_EQ(target_.dropped, std::vector<std::string>{"/tmp/a b.jpg"});
  // Every reference taken during the drag was returned.
  EXPECT_EQ(data.refs, 1u);
}

// A window whose Dispatch records the messages sent to it.
class RecordingForm : public vcl::TForm {
 public:
  RecordingForm() : vcl::TForm(nullptr) {}
  void Dispatch(vcl::TMessage& message) override {
    messages.push_back(message);
    // Set before any throw, so the result is the same when the handler fails.
    message.Result = 7;
    // LParam 1 makes the handler throw, to test that SendMessageA catches it and shows a message
    // box.
    if (message.LParam == 1) throw std::runtime_error("handler failed");
  }
  std::vector<vcl::TMessage> messages;
};

TEST(SendMessageTest, CallsDispatchAndStopsExceptions) {
  // Answers message boxes so the error report does not wait for input.
  MessageBoxRecorder boxes;
  RecordingForm form;
  EXPECT_EQ(SendMessageA(&form, 0x401, 42, 0), 7);
  ASSERT_EQ(form.messages.size(), 1u);
  EXPECT_EQ(form.messages[0].Msg, 0x401u);
  EXPECT_EQ(form.messages[0].WParam, 42u);
  EXPECT_EQ(SendMessageA(&form, 0x401, 0, 1), 7);  // shown, not thrown
  EXPECT_EQ(boxes.calls.size(), 1u);
  // A null window returns 0.
  EXPECT_EQ(SendMessageA(nullptr, 0x401, 0, 0), 0);
}

}  // namespace
