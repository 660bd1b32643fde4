// OLE drag and drop on Qt: drop-target registration for a form, the drag
// loop, and the sent window message that hands a drop to the form.
//
// A registered form's whole window is its drop target: every drag over any
// of its controls goes to the target (the controls' own drop handling is
// bypassed). Data dragged in from another program arrives as a data object
// that offers its local files as a dropped-file list (CF_HDROP in global
// memory); data dragged from this program's own DoDragDrop arrives as the
// data object that was dragged. Everything runs on the user-interface
// thread; targets are called from within its event dispatching.
#pragma once

#include <cstdint>

#include "platform/ole/OleTypes.h"

namespace vcl {
class TForm;
}

namespace ole {

// A window is named by its form; a form keeps its handle for its life.
using HWND = vcl::TForm*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Counts one initialisation of drag and drop on this thread: S_OK for the
// first, S_FALSE for a nested one. OleUninitialize counts one back.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// Lock: the object gains one reference, held for the lock. Unlock: that
// reference is given back (the object is destroyed when it was the last;
// every unlock releases, as the program always asks). E_INVALIDARG for a
// null object; unlocking an object that holds no lock changes nothing.
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);

// Makes target the drop target of the window, holding one reference to it
// until RevokeDragDrop or until the window is destroyed. S_OK;
// DRAGDROP_E_INVALIDHWND without a window; E_INVALIDARG without a target;
// E_OUTOFMEMORY before OleInitialize; DRAGDROP_E_ALREADYREGISTERED.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
// Ends the registration and releases the target's reference. S_OK;
// DRAGDROP_E_INVALIDHWND without a window; DRAGDROP_E_NOTREGISTERED.
HRESULT RevokeDragDrop(HWND window);

// Runs a drag of the data object's dropped-file list (CF_HDROP) until it is
// dropped or cancelled, offered to other programs as a text/uri-list of
// file URLs plus the first path as plain text. okEffects are the effects
// the source allows; *effect gets the one the drop took. The drag follows
// the desktop's rules, which are the source's too: releasing the button
// drops, Escape cancels, the standard cursors show; the source is told
// of every change of effect (GiveFeedback). Holds a reference to both
// objects while it runs. DRAGDROP_S_DROP; DRAGDROP_S_CANCEL;
// E_INVALIDARG without data, source or effect; E_FAIL when the data offers
// no file list.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

// Sends a message to the window: a synchronous call of its Dispatch, in
// the event guard (an exception is shown and goes no further). Returns the
// message's result; 0 without a window.
LRESULT SendMessageA(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);

}  // namespace ole
