// Drag and drop of the main window: the drop target that hands dropped
// file lists to the window, and the drop source, data object and format
// enumerator of a drag of the previewed file out of the window.
//
// The four classes are reference counted (OleTypes.h): Release destroys an
// object when its count reaches 0; nothing else may delete it. All of them
// live on the user-interface thread; the counts are not interlocked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ole/DropFiles.h"
#include "platform/ole/OleTypes.h"

class TForm1;

// The file list the window accepts and offers (DropFiles.h).
using ole::kFileListFormat;

// The main window's drop target. It accepts data that offers a file list
// (copy effect), refuses everything else (no-drop effect), and on a drop
// sends the list to the window as WM_DROPPEDFILE; the list is valid only
// while the window handles the message. While the window holds its
// commands off (a batch run), every drag is refused.
class TDropTarget final : public ole::IDropTarget {
 public:
  // Reference count 1, the creator's.
  explicit TDropTarget(TForm1* targetWindow);

  ole::HRESULT QueryInterface(const ole::IID& iid, void** object) override;
  ole::ULONG AddRef() override;
  ole::ULONG Release() override;
  ole::HRESULT DragEnter(ole::IDataObject* data, ole::DWORD keyState, ole::POINTL point,
                         ole::DWORD* effect) override;
  ole::HRESULT DragOver(ole::DWORD keyState, ole::POINTL point, ole::DWORD* effect) override;
  ole::HRESULT DragLeave() override;
  // S_OK, or the failure of the data object's GetData (nothing is sent).
  ole::HRESULT Drop(ole::IDataObject* data, ole::DWORD keyState, ole::POINTL point,
                    ole::DWORD* effect) override;

 private:
  ~TDropTarget() = default;
  bool Refused() const;

  int32_t RefCount = 1;
  bool AcceptsData = false;
  TForm1* TargetWindow;
};

// The source side of a drag: escape cancels, releasing the left button
// drops, the standard cursors show.
class TDropSource final : public ole::IDropSource {
 public:
  ole::HRESULT QueryInterface(const ole::IID& iid, void** object) override;
  ole::ULONG AddRef() override;
  ole::ULONG Release() override;
  ole::HRESULT QueryContinueDrag(ole::BOOL escapePressed, ole::DWORD keyState) override;
  ole::HRESULT GiveFeedback(ole::DWORD effect) override;

 private:
  ~TDropSource() = default;
  int32_t RefCount = 1;
};

// The data of a drag: up to five formats, each with a medium the object
// owns (it takes media only on those terms) and releases when the entry is
// replaced or the object goes. GetData serves the file list only: a fresh
// block, sized to the first path, that belongs to the receiver.
class CImpIDataObject final : public ole::IDataObject {
 public:
  static constexpr int kMaxFormats = 5;

  ole::HRESULT QueryInterface(const ole::IID& iid, void** object) override;
  ole::ULONG AddRef() override;
  ole::ULONG Release() override;
  ole::HRESULT GetData(const ole::FORMATETC* format, ole::STGMEDIUM* medium) override;
  ole::HRESULT GetDataHere(const ole::FORMATETC* format, ole::STGMEDIUM* medium) override;
  ole::HRESULT QueryGetData(const ole::FORMATETC* format) override;
  ole::HRESULT GetCanonicalFormatEtc(const ole::FORMATETC* in, ole::FORMATETC* out) override;
  ole::HRESULT SetData(const ole::FORMATETC* format, ole::STGMEDIUM* medium,
                       ole::BOOL release) override;
  ole::HRESULT EnumFormatEtc(ole::DWORD direction, ole::IEnumFORMATETC** out) override;
  ole::HRESULT DAdvise(const ole::FORMATETC* format, ole::DWORD flags, ole::IAdviseSink* sink,
                       ole::DWORD* connection) override;
  ole::HRESULT DUnadvise(ole::DWORD connection) override;
  ole::HRESULT EnumDAdvise(ole::IEnumSTATDATA** out) override;

 private:
  ~CImpIDataObject();
  int32_t RefCount = 1;
  uint32_t FormatCount = 0;
  ole::FORMATETC Formats[kMaxFormats];
  ole::STGMEDIUM Media[kMaxFormats];  // entry i belongs to Formats[i]
};

// An enumerator over its own copy of a list of formats.
class CEnumFormatEtc final : public ole::IEnumFORMATETC {
 public:
  // A new enumerator over a copy of count formats, at position current,
  // holding one reference for the caller; null when it cannot be made.
  static CEnumFormatEtc* Create(const ole::FORMATETC* formats, uint32_t count,
                                uint32_t current = 0);

  ole::HRESULT QueryInterface(const ole::IID& iid, void** object) override;
  ole::ULONG AddRef() override;
  ole::ULONG Release() override;
  ole::HRESULT Next(ole::ULONG count, ole::FORMATETC* formats, ole::ULONG* fetched) override;
  ole::HRESULT Skip(ole::ULONG count) override;
  ole::HRESULT Reset() override;
  ole::HRESULT Clone(ole::IEnumFORMATETC** out) override;

 private:
  CEnumFormatEtc() = default;  // reference count 0: the creator takes the first
  ~CEnumFormatEtc() = default;
  int32_t RefCount = 0;
  std::unique_ptr<ole::FORMATETC[]> Formats;
  uint32_t Current = 0;
  uint32_t FormatCount = 0;
};

// Drags one file (its full path, the file system's bytes) out as a copy
// and returns when it has been dropped or cancelled. Nothing is reported.
void StartFileDrag(const std::string& path);
