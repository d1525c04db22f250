// Objects of the product tree on the clipboard: one object per copy, in its
// own persistent form (the object saves itself into a compound file on
// global memory), under the registered format of its kind. Other editors
// paste it from there, also from another process.
//
// What comes from the clipboard is outside input: a block is read only as a
// copy taken while the clipboard is open, opened read-only, and refused
// unless it is a compound file of the kind the caller expects that the
// object loads without error.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/mem/global.h"
#include "platform/win/types.h"

class CTYXHolder;

// The holder's object onto the clipboard under `format` (every step is
// checked; a failure leaves the clipboard's data as it was and answers the
// step's result).
HRESULT CopyObjectToClipboard(CTYXHolder* holder, UINT format);
// S_OK when the clipboard holds data of the format; with `handle` a copy of
// that data, which the caller frees (GlobalFree). E_FAIL otherwise.
HRESULT GetClipboardHandle(const UINT* format, HGLOBAL* handle);
// Loads the object from the clipboard's data of the format: E_INVALIDARG
// for a null object or format 0, E_FAIL without such data, else the answer
// of LoadFromClipboardHandle.
HRESULT LoadFromClipboardFormat(IUnknown* object, const UINT* format);
// Loads the object from a block holding a compound file; the block is only
// read. STG_E_INVALIDHEADER for bytes that are no compound file,
// STG_E_DOCFILECORRUPT (or the reader's own answer) for a damaged one,
// E_INVALIDARG when it holds an object of another class, else the object's
// own Load result.
HRESULT LoadFromClipboardHandle(IUnknown* object, const HGLOBAL* handle);
