// The document a holder load has the objects write their XML form into: a
// plain tree of elements, their attributes and texts, made to be read back
// at once (first child, next sibling, name, kind) and dropped. It takes what
// the objects write (createElement, createTextNode, appendChild,
// removeChild, setAttribute) without the cost of a full document; it has no
// XML text (load, save, xml answer E_NOTIMPL) and no node lists.
#pragma once

#include "platform/xml/msxml.h"

namespace binding {

// S_OK with a new empty document; E_OUTOFMEMORY.
HRESULT CreateLoadDocument(IXMLDOMDocument2** document) noexcept;

} // namespace binding
