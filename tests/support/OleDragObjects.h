// Test doubles for drag and drop: a data object holding a file list, Qt
// drag data carrying a uri list, and a drag sent to a window as Qt's
// events. Header only: the including test links the drag and drop library.
#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>
#include <QWindow>
#include <string>
#include <utility>
#include <vector>

#include "platform/ole/DropFiles.h"
#include "platform/ole/OleTypes.h"

// A data object holding one file list block, counting its references. With
// no paths it holds nothing and every GetData fails.
class ListData final : public ole::IDataObject {
 public:
  explicit ListData(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ole::HRESULT QueryInterface(const ole::IID&, void**) override { return ole::E_NOINTERFACE; }
  ole::ULONG AddRef() override { return ++refs; }
  ole::ULONG Release() override { return --refs; }
  ole::HRESULT GetData(const ole::FORMATETC* format, ole::STGMEDIUM* medium) override {
    if (format->cfFormat != ole::CF_HDROP || paths_.empty()) return ole::DV_E_FORMATETC;
    *medium = ole::STGMEDIUM{ole::TYMED_HGLOBAL, ole::NewDropFiles(paths_), nullptr};
    return ole::S_OK;
  }
  ole::HRESULT GetDataHere(const ole::FORMATETC*, ole::STGMEDIUM*) override {
    return ole::E_NOTIMPL;
  }
  ole::HRESULT QueryGetData(const ole::FORMATETC* format) override {
    return format->cfFormat == ole::CF_HDROP && !paths_.empty() ? ole::S_OK : ole::DV_E_FORMATETC;
  }
  ole::HRESULT GetCanonicalFormatEtc(const ole::FORMATETC*, ole::FORMATETC*) override {
    return ole::E_NOTIMPL;
  }
  ole::HRESULT SetData(const ole::FORMATETC*, ole::STGMEDIUM*, ole::BOOL) override {
    return ole::E_NOTIMPL;
  }
  ole::HRESULT EnumFormatEtc(ole::DWORD, ole::IEnumFORMATETC**) override { return ole::E_NOTIMPL; }
  ole::HRESULT DAdvise(const ole::FORMATETC*, ole::DWORD, ole::IAdviseSink*, ole::DWORD*) override {
    return ole::E_NOTIMPL;
  }
  ole::HRESULT DUnadvise(ole::DWORD) override { return ole::E_NOTIMPL; }
  ole::HRESULT EnumDAdvise(ole::IEnumSTATDATA**) override { return ole::E_NOTIMPL; }
  ole::ULONG refs = 1;

 private:
  std::vector<std::string> paths_;
};

// Qt drag data offering list as "text/uri-list"; the caller owns it.
inline QMimeData* UriData(const std::string& list) {
  auto* data = new QMimeData;
  data->setData("text/uri-list", QByteArray::fromStdString(list));
  return data;
}

// Where a drag goes over a window: it enters at enter (with
// enterModifiers held), moves to each of moves, and drops on the last.
struct DragPath {
  QPoint enter;
  std::vector<QPoint> moves;
  Qt::KeyboardModifiers enterModifiers = Qt::NoModifier;
};

// Drags data over window along path, copy and move offered, and drops it
// (or leaves). Returns the action the window answered for the drop, or for
// the last move when it leaves; Qt::IgnoreAction when it refused.
inline Qt::DropAction SendDrag(QWindow* window, const QMimeData& data, const DragPath& path,
                               bool drop = true) {
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(path.enter, offered, &data, Qt::LeftButton, path.enterModifiers);
  QCoreApplication::sendEvent(window, &enter);
  Qt::DropAction answer = Qt::IgnoreAction;
  QPoint last = path.enter;
  for (const QPoint& at : path.moves) {
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    answer = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    last = at;
  }
  if (!drop) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    return answer;
  }
  QDropEvent dropped(QPointF(last), offered, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &dropped);
  return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
}
