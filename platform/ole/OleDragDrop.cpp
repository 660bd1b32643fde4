#include "platform/ole/OleDragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ole/DropFiles.h"
#include "platform/ole/GlobalMemory.h"
#include "platform/ole/QtDragBridge.h"
#include "platform/ole/UriList.h"
#include "platform/vcl/Forms.h"
#include "platform/win/CodePage.h"

namespace ole {

namespace {

constexpr const char* kUriList = "text/uri-list";

// ---- effects and Qt's actions ----

DWORD EffectsOf(Qt::DropActions actions) {
  DWORD effects = DROPEFFECT_NONE;
  if (actions & Qt::CopyAction) effects |= DROPEFFECT_COPY;
  if (actions & Qt::MoveAction) effects |= DROPEFFECT_MOVE;
  if (actions & Qt::LinkAction) effects |= DROPEFFECT_LINK;
  return effects;
}

Qt::DropActions ActionsOf(DWORD effects) {
  Qt::DropActions actions;
  if (effects & DROPEFFECT_COPY) actions |= Qt::CopyAction;
  if (effects & DROPEFFECT_MOVE) actions |= Qt::MoveAction;
  if (effects & DROPEFFECT_LINK) actions |= Qt::LinkAction;
  return actions;
}

// The one action an effect stands for, copy first.
Qt::DropAction ActionOf(DWORD effect) {
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

DWORD KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  DWORD state = 0;
  if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
  if (buttons & Qt::RightButton) state |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
  return state;
}

// ---- the data of a drag from this program ----

// The Qt form of a data object dragged by DoDragDrop. It holds a reference
// to the object, so a drop on one of this program's own windows reaches
// the very object that was dragged.
class DataObjectMime : public QMimeData {
 public:
  explicit DataObjectMime(IDataObject* data) : data_(data) { data_->AddRef(); }
  ~DataObjectMime() override { data_->Release(); }
  IDataObject* Data() const { return data_; }

 private:
  IDataObject* data_;
};

// ---- the data of a drag from another program ----

// A data object over Qt's drag data: offers the local files of a
// text/uri-list as a dropped-file list, and nothing else. Read-only.
class MimeDataObject final : public IDataObject {
 public:
  explicit MimeDataObject(const QMimeData* mime) : mime_(const_cast<QMimeData*>(mime)) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IDataObject)) return E_NOINTERFACE;
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refCount_; }
  ULONG Release() override {
    const ULONG count = --refCount_;
    if (count == 0) delete this;
    return count;
  }
  HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    std::vector<std::string> paths;
    const HRESULT offered = Offers(*format, &paths);
    if (offered != S_OK) return offered;
    HGLOBAL block = NewDropFiles(paths);
    if (!block) return STG_E_MEDIUMFULL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  }
  HRESULT GetDataHere(const FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(const FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    std::vector<std::string> paths;
    return Offers(*format, &paths);
  }
  HRESULT GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(const FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(const FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  ~MimeDataObject() = default;

  // S_OK with the paths when the format asks for the file list and the
  // drag data names local files only.
  HRESULT Offers(const FORMATETC& format, std::vector<std::string>* paths) const {
    if (!(format.dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
    if (format.cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if (!(format.tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    if (!mime_ || !mime_->hasFormat(kUriList)) return DV_E_FORMATETC;
    const QByteArray list = mime_->data(kUriList);
    if (!LocalPathsOfUriList(std::string(list.constData(), list.size()), paths))
      return DV_E_FORMATETC;
    return S_OK;
  }

  QPointer<QMimeData> mime_;  // the drag's data lives as long as the drag
  ULONG refCount_ = 1;
};

// The data object a drag's data stands for, with one reference for the
// caller.
IDataObject* DataObjectFor(const QMimeData* mime) {
  if (const auto* own = dynamic_cast<const DataObjectMime*>(mime)) {
    own->Data()->AddRef();
    return own->Data();
  }
  return new MimeDataObject(mime);
}

// ---- registrations ----

struct Registration {
  HWND window = nullptr;
  QPointer<QWidget> top;
  IDropTarget* target = nullptr;    // one reference, held while registered
  IDataObject* dragData = nullptr;  // the data of the drag now over the window
  QMetaObject::Connection destroyed;
};

int g_oleInits = 0;
std::map<IUnknown*, int> g_locks;
std::vector<std::shared_ptr<Registration>> g_registrations;
DragLoop g_dragLoop;

void EndDrag(Registration& r) {
  if (r.dragData) std::exchange(r.dragData, nullptr)->Release();
}

void Forget(const std::shared_ptr<Registration>& r) {
  g_registrations.erase(std::remove(g_registrations.begin(), g_registrations.end(), r),
                        g_registrations.end());
  QObject::disconnect(r->destroyed);
  if (r->top) r->top->setAcceptDrops(false);
  EndDrag(*r);
  std::exchange(r->target, nullptr)->Release();
}

std::shared_ptr<Registration> RegistrationOf(HWND window) {
  for (const auto& r : g_registrations)
    if (r->window == window) return r;
  return nullptr;
}

std::shared_ptr<Registration> RegistrationOf(const QWindow* window) {
  for (const auto& r : g_registrations)
    if (r->top && r->top->windowHandle() == window) return r;
  return nullptr;
}

// Takes every drag event of a registered window before Qt hands it to a
// control, and answers it through the window's drop target.
class DropBridge : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
      return false;
    auto* window = qobject_cast<QWindow*>(object);
    std::shared_ptr<Registration> r = window ? RegistrationOf(window) : nullptr;
    if (!r) return false;
    // The registration may end while the target runs (the window closes):
    // the target and the data keep references of their own meanwhile.
    IDropTarget* target = r->target;
    target->AddRef();
    if (type == QEvent::DragLeave) {
      EndDrag(*r);
      vcl::Guard([&] { target->DragLeave(); });
    } else {
      auto* drop = static_cast<QDropEvent*>(event);
      const DWORD keyState = KeyStateOf(drop->buttons(), drop->modifiers());
      const QPoint at = window->mapToGlobal(drop->position().toPoint());
      const POINTL point{at.x(), at.y()};
      DWORD effect = EffectsOf(drop->possibleActions());
      if (type == QEvent::Drop) {
        IDataObject* data =
            r->dragData ? std::exchange(r->dragData, nullptr) : DataObjectFor(drop->mimeData());
        vcl::Guard([&] { target->Drop(data, keyState, point, &effect); });
        data->Release();
      } else if (type == QEvent::DragEnter || !r->dragData) {
        EndDrag(*r);
        IDataObject* data = DataObjectFor(drop->mimeData());
        r->dragData = data;
        data->AddRef();
        vcl::Guard([&] { target->DragEnter(data, keyState, point, &effect); });
        data->Release();
      } else {
        vcl::Guard([&] { target->DragOver(keyState, point, &effect); });
      }
      Answer(drop, effect);
    }
    target->Release();
    return true;
  }

 private:
  static void Answer(QDropEvent* event, DWORD effect) {
    const Qt::DropAction action = ActionOf(effect);
    event->setDropAction(action);
    event->setAccepted(action != Qt::IgnoreAction);
  }
};

DropBridge* Bridge() {
  static DropBridge* bridge = nullptr;
  if (!bridge && QCoreApplication::instance()) {
    bridge = new DropBridge;
    bridge->setParent(QCoreApplication::instance());  // goes with the application
    QCoreApplication::instance()->installEventFilter(bridge);
    QObject::connect(bridge, &QObject::destroyed, [] { bridge = nullptr; });
  }
  return bridge;
}

}  // namespace

HRESULT OleInitialize(void*) { return g_oleInits++ == 0 ? S_OK : S_FALSE; }

void OleUninitialize() {
  if (g_oleInits > 0) --g_oleInits;
}

HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL) {
  if (!object) return E_INVALIDARG;
  if (lock) {
    object->AddRef();
    ++g_locks[object];
    return S_OK;
  }
  auto it = g_locks.find(object);
  if (it == g_locks.end()) return S_OK;
  if (--it->second == 0) g_locks.erase(it);
  object->Release();
  return S_OK;
}

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (!window || !window->TopWidget()) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  if (g_oleInits == 0 || !Bridge()) return E_OUTOFMEMORY;
  if (RegistrationOf(window)) return DRAGDROP_E_ALREADYREGISTERED;
  auto r = std::make_shared<Registration>();
  r->window = window;
  r->top = window->TopWidget();
  r->target = target;
  target->AddRef();
  // A window destroyed without a revoke takes its registration with it.
  r->destroyed = QObject::connect(r->top, &QObject::destroyed, [weak = std::weak_ptr(r)] {
    if (auto dead = weak.lock()) {
      dead->top = nullptr;  // half destroyed: not to be touched
      Forget(dead);
    }
  });
  r->top->setAcceptDrops(true);
  g_registrations.push_back(std::move(r));
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  if (!window) return DRAGDROP_E_INVALIDHWND;
  std::shared_ptr<Registration> r = RegistrationOf(window);
  if (!r) return DRAGDROP_E_NOTREGISTERED;
  Forget(r);
  return S_OK;
}

void SetDragLoop(DragLoop loop) { g_dragLoop = std::move(loop); }

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  STGMEDIUM medium;
  if (FAILED(data->GetData(&kFileListFormat, &medium))) return E_FAIL;
  const win::DroppedFileList list = DroppedFilesOf(medium.hGlobal);
  ReleaseStgMedium(&medium);
  if (list.files.empty()) return E_FAIL;

  source->AddRef();
  auto mime = std::make_unique<DataObjectMime>(data);
  const std::string uris = FileUriList(list.files);
  mime->setData(kUriList, QByteArray(uris.data(), static_cast<qsizetype>(uris.size())));
  // The path as plain text when it is UTF-8; a name that is not would reach
  // a receiver as text with replacement characters, so its plain text is
  // the file's URL, which keeps every byte.
  const std::string& path = list.files.front();
  if (win::IsValidUtf8(path)) {
    mime->setText(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  } else {
    const std::string url = uris.substr(0, uris.find("\r\n"));  // the first file's
    mime->setText(QString::fromLatin1(url.data(), static_cast<qsizetype>(url.size())));
  }

  Qt::DropAction action = Qt::IgnoreAction;
  if (g_dragLoop) {
    action = g_dragLoop(*mime, ActionsOf(okEffects));
  } else {
    // Qt deletes the drag, and with it the data, once its loop has ended.
    auto* drag = new QDrag(QCoreApplication::instance());
    drag->setMimeData(mime.release());
    const QMetaObject::Connection feedback =
        QObject::connect(drag, &QDrag::actionChanged,
                         [source](Qt::DropAction a) { source->GiveFeedback(EffectsOf(a)); });
    action = drag->exec(ActionsOf(okEffects), Qt::CopyAction);
    QObject::disconnect(feedback);
  }
  mime.reset();
  source->Release();
  *effect = EffectsOf(action) & okEffects;
  return action == Qt::IgnoreAction ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
}

LRESULT SendMessageA(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  vcl::TMessage m{message, wParam, lParam, 0};
  vcl::Guard([&] { window->Dispatch(m); });
  return m.Result;
}

}  // namespace ole
