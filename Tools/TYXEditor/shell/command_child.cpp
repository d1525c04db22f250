#include "Tools/TYXEditor/shell/command_child.h"

HRESULT CCmdReplaceHolderPhotometric::SwapObjects()
{
    CTYXHolderLightEmittingObj* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    if (IsInModel()) {
        // Undo: the old holder goes back and the new one comes out.
        if (!GetOldObject()) return E_FAIL;
        std::unique_ptr<CTYXHolder> swap = TakeOldOutside();
        if (!swap) return E_UNEXPECTED;
        const HRESULT hr = holder->ReplacePhotometricObj(swap);
        if (hr != S_OK) {
            KeepOldOutside(ChildHolderAs<CTYXHolderPhotometricObj>(std::move(swap)));
            return hr;
        }
        KeepOutside(ChildHolderAs<CTYXHolderPhotometricObj>(std::move(swap)));
        return S_OK;
    }
    // Do: the new holder goes in; the one it replaced (if any) comes out.
    std::unique_ptr<CTYXHolder> swap = TakeOutside();
    if (!swap) return E_UNEXPECTED;
    const HRESULT hr = holder->ReplacePhotometricObj(swap);
    if (hr != S_OK) {
        KeepOutside(ChildHolderAs<CTYXHolderPhotometricObj>(std::move(swap)));
        return hr;
    }
    KeepOldOutside(ChildHolderAs<CTYXHolderPhotometricObj>(std::move(swap)));
    return S_OK;
}
