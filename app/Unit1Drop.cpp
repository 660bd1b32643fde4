// Drag and drop of the main window: files dropped on it from other
// programs (or from its own preview), and the previewed file dragged out.
#include "app/Unit1Drop.h"

#include <new>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/ole/DropFiles.h"
#include "platform/ole/GlobalMemory.h"
#include "platform/ole/OleDragDrop.h"

using namespace ole;

namespace {

// The common QueryInterface: the object for IUnknown or its own interface.
template <class T>
HRESULT QueryFor(T* self, const IID& own, const IID& iid, void** object) {
  // A null out pointer is rejected before anything is written. Otherwise the out pointer is
  // cleared first, so every failure leaves the caller holding null.
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Only IUnknown and the class's own interface are answered. With single inheritance the same
  // pointer serves for both.
  if (!(iid == IID_IUnknown) && !(iid == own)) return E_NOINTERFACE;
  *object = self;
  // Each successful query hands the caller one reference of its own, which the caller must
  // Release.
  self->AddRef();
  return S_OK;
}

}  // namespace

// ---- the main window's registration ----

void TForm1::RegisterDropTarget() {
  // OLE is started before any drag and drop call. RevokeDropTarget balances this with
  // OleUninitialize.
  OleInitialize(nullptr);
  DropTarget = new TDropTarget(this);
  // The external lock holds a strong reference on top of the constructor's, so the target outlives
  // any releases while it is registered.
  CoLockObjectExternal(DropTarget, true, true);
  RegisterDragDrop(this, DropTarget);
}

void TForm1::RevokeDropTarget() {
  // Without a registered target there is nothing to undo. A second call after a revoke does
  // nothing, since DropTarget is null by then.
  if (!DropTarget) return;
  RevokeDragDrop(this);
  // Gives up the reference the constructor created, leaving only the lock's.
  DropTarget->Release();
  // The lock's reference is the last: the target destroys itself.
  CoLockObjectExternal(DropTarget, false, true);
  DropTarget = nullptr;
  // OLE is shut down only after the target is gone.
  OleUninitialize();
}

void TForm1::Image1MouseDown(vcl::TObject*, int, int, int) {
  // No drag starts during a batch run. An empty path, with no file selected, starts none either.
  if (CommandsHeldOff()) return;
  const std::string path = FileListBox1->FileName();
  if (!path.empty()) StartFileDrag(path);
}

// ---- TDropTarget ----

TDropTarget::TDropTarget(TForm1* targetWindow) : TargetWindow(targetWindow) {}

HRESULT TDropTarget::QueryInterface(const IID& iid, void** object) {
  return QueryFor<IDropTarget>(this, IID_IDropTarget, iid, object);
}

ULONG TDropTarget::AddRef() { return static_cast<ULONG>(++RefCount); }

ULONG TDropTarget::Release() {
  // The new count is copied to a local before a possible delete, so the return never reads the
  // freed object.
  const int32_t count = --RefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// A target without a window never refuses.
bool TDropTarget::Refused() const { return TargetWindow && TargetWindow->CommandsHeldOff(); }

HRESULT TDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  // Whether the data offers a file list is checked once, on entry, and kept for every DragOver of
  // the same drag.
  AcceptsData = !Refused() && data && data->QueryGetData(&kFileListFormat) == S_OK;
  if (effect) *effect = AcceptsData ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT TDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  // Refused is asked again because a run can start while a drag hovers over the window.
  if (effect) *effect = AcceptsData && !Refused() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT TDropTarget::DragLeave() {
  // Cleared so that a later drag starts undecided.
  AcceptsData = false;
  return S_OK;
}

HRESULT TDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  // A refused drop is declined with no effect but no error, so the source sees a normal end of the
  // drag.
  if (Refused()) {
    if (effect) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  STGMEDIUM medium;
  const HRESULT got = data->GetData(&kFileListFormat, &medium);
  if (FAILED(got)) {
    if (effect) *effect = DROPEFFECT_NONE;
    return got;
  }
  {
    // The window reads the list as the shell hands it over; the list and
    // the medium are released once the window has handled the message.
    const win::DroppedFileList files = DroppedFilesOf(medium.hGlobal);
    // SendMessageA returns only after the window has handled the message. That is why the address
    // of the local list can be passed here.
    SendMessageA(TargetWindow, WM_DROPPEDFILE, reinterpret_cast<WPARAM>(&files), 0);
  }
  // The medium is released only after the list that reads it has gone out of scope.
  ReleaseStgMedium(&medium);
  if (effect) *effect = DROPEFFECT_COPY;
  return S_OK;
}

// ---- TDropSource ----

HRESULT TDropSource::QueryInterface(const IID& iid, void** object) {
  return QueryFor<IDropSource>(this, IID_IDropSource, iid, object);
}

ULONG TDropSource::AddRef() { return static_cast<ULONG>(++RefCount); }

ULONG TDropSource::Release() {
  const int32_t count = --RefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT TDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  // Escape cancels even if the button was released at the same moment.
  if (escapePressed) return DRAGDROP_S_CANCEL;
  if (!(keyState & MK_LBUTTON)) return DRAGDROP_S_DROP;
  return S_OK;
}

HRESULT TDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// ---- CImpIDataObject ----

CImpIDataObject::~CImpIDataObject() {
  // Every medium held was taken with ownership (see SetData), so each is released here.
  for (uint32_t i = 0; i < FormatCount; ++i) ReleaseStgMedium(&Media[i]);
}

HRESULT CImpIDataObject::QueryInterface(const IID& iid, void** object) {
  return QueryFor<IDataObject>(this, IID_IDataObject, iid, object);
}

ULONG CImpIDataObject::AddRef() { return static_cast<ULONG>(++RefCount); }

ULONG CImpIDataObject::Release() {
  const int32_t count = --RefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CImpIDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  // Cleared first so no failing return leaves a stale handle in the caller's medium.
  medium->hGlobal = nullptr;
  for (uint32_t i = 0; i < FormatCount; ++i) {
    const FORMATETC& held = Formats[i];
    // An entry matches when their medium kinds overlap and aspect and format are equal.
    if (!(held.tymed & format->tymed) || held.dwAspect != format->dwAspect ||
        held.cfFormat != format->cfFormat)
      continue;
    if (held.cfFormat != CF_HDROP) continue;
    // A fresh list of the first path, sized to it.
    std::vector<std::string> first = DroppedFilesOf(Media[i].hGlobal).files;
    // For example, a held list of three paths yields a block with only the first.
    if (first.size() > 1) first.resize(1);
    HGLOBAL block = NewDropFiles(first);
    // The new block could not be allocated.
    if (!block) return STG_E_MEDIUMFULL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // No release object: the receiver frees the block itself.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  return DV_E_FORMATETC;
}

HRESULT CImpIDataObject::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  return E_NOTIMPL;
}

HRESULT CImpIDataObject::QueryGetData(const FORMATETC* format) {
  if (!format) return S_FALSE;
  // Only requests for the content aspect are served.
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  for (uint32_t i = 0; i < FormatCount; ++i)
    if (Formats[i].cfFormat == format->cfFormat && (Formats[i].tymed & format->tymed)) return S_OK;
  // Returned both for an unknown format and for a format held in another medium.
  return DV_E_TYMED;
}

HRESULT CImpIDataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) {
  if (out) out->ptd = nullptr;
  // The format given is declared canonical as it stands.
  return DATA_S_SAMEFORMATETC;
}

HRESULT CImpIDataObject::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  // Media are taken only with ownership, so the destructor can release each one.
  if (!release) return E_FAIL;
  if (!format || !medium) return E_INVALIDARG;
  for (uint32_t i = 0; i < FormatCount; ++i) {
    // An entry is replaced by clipboard format alone; its old medium is released first.
    if (Formats[i].cfFormat != format->cfFormat) continue;
    ReleaseStgMedium(&Media[i]);
    Formats[i] = *format;
    Media[i] = *medium;
    return S_OK;
  }
  // With five entries held, a new format is refused. The medium stays the caller's to release, as
  // StartFileDrag does.
  if (FormatCount == kMaxFormats) return E_OUTOFMEMORY;
  Formats[FormatCount] = *format;
  Media[FormatCount] = *medium;
  ++FormatCount;
  return S_OK;
}

HRESULT CImpIDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  // Set-direction enumeration is left to the registry.
  if (direction != DATADIR_GET) return OLE_S_USEREG;
  if (!out) return E_INVALIDARG;
  *out = CEnumFormatEtc::Create(Formats, FormatCount);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CImpIDataObject::DAdvise(const FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
  return E_NOTIMPL;
}

HRESULT CImpIDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }

HRESULT CImpIDataObject::EnumDAdvise(IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

// ---- CEnumFormatEtc ----

CEnumFormatEtc* CEnumFormatEtc::Create(const FORMATETC* formats, uint32_t count, uint32_t current) {
  auto* made = new (std::nothrow) CEnumFormatEtc;
  if (!made) return nullptr;
  // At least one element is allocated, so a count of 0 still gives a valid array.
  made->Formats.reset(new (std::nothrow) FORMATETC[count > 0 ? count : 1]);
  if (!made->Formats) {
    delete made;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) made->Formats[i] = formats[i];
  made->FormatCount = count;
  made->Current = current;
  // The count goes from 0 to 1: that reference is the caller's.
  made->AddRef();
  return made;
}

HRESULT CEnumFormatEtc::QueryInterface(const IID& iid, void** object) {
  return QueryFor<IEnumFORMATETC>(this, IID_IEnumFORMATETC, iid, object);
}

ULONG CEnumFormatEtc::AddRef() { return static_cast<ULONG>(++RefCount); }

ULONG CEnumFormatEtc::Release() {
  const int32_t count = --RefCount;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumFormatEtc::Next(ULONG count, FORMATETC* formats, ULONG* fetched) {
  if (count == 0 || !formats || Current >= FormatCount) {
    if (fetched) *fetched = 0;
    return S_FALSE;
  }
  // Without a fetched pointer only single-element requests are allowed.
  if (!fetched && count != 1) return S_FALSE;
  ULONG copied = 0;
  while (copied < count && Current < FormatCount) formats[copied++] = Formats[Current++];
  if (fetched) *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(ULONG count) {
  // The sum is widened to 64 bits, so a huge count cannot wrap past FormatCount.
  if (static_cast<uint64_t>(Current) + count > FormatCount) return S_FALSE;
  Current += count;
  return S_OK;
}

HRESULT CEnumFormatEtc::Reset() {
  Current = 0;
  return S_OK;
}

HRESULT CEnumFormatEtc::Clone(IEnumFORMATETC** out) {
  if (!out) return S_FALSE;
  *out = Create(Formats.get(), FormatCount, Current);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- dragging a file out ----

void StartFileDrag(const std::string& path) {
  HGLOBAL block = NewDropFiles({path});
  if (!block) return;

  auto* source = new TDropSource;
  auto* data = new CImpIDataObject;
  FORMATETC format = kFileListFormat;
  STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
  // On success the data object owns the block. Otherwise it is released here.
  if (FAILED(data->SetData(&format, &medium, true))) ReleaseStgMedium(&medium);
  DWORD effect = DROPEFFECT_NONE;
  // DoDragDrop returns only when the drop or the cancel is done.
  DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  // Releasing the creator's reference destroys the data object unless the drop target kept one,
  // and with it the block.
  data->Release();
  source->Release();
}
