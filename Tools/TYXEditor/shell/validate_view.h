// The validation view of a document, in a frame of its own: a list of every
// error and warning of the product. This is its frame and list; the rows and
// their refilling come with the view's own work.
#pragma once

#include "platform/ui/listctrl.h"

class CTYXValidateView : public CListView {
    DECLARE_DYNCREATE(CTYXValidateView)
public:
    ~CTYXValidateView() override;
    void OnInitialUpdate() override;

protected:
    CTYXValidateView();
    // The document may open a validation view again.
    void OnDestroy() override;
};
