// Image lists: equal-sized images kept by index, drawn with transparency,
// shown by list and tree controls.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

class CDC;

struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;

inline constexpr UINT ILC_MASK = 0x00000001;
inline constexpr UINT ILC_COLOR = 0x00000000;
inline constexpr UINT ILC_COLORDDB = 0x000000FE;
inline constexpr UINT ILC_COLOR4 = 0x00000004;
inline constexpr UINT ILC_COLOR8 = 0x00000008;
inline constexpr UINT ILC_COLOR16 = 0x00000010;
inline constexpr UINT ILC_COLOR24 = 0x00000018;
inline constexpr UINT ILC_COLOR32 = 0x00000020;

inline constexpr UINT ILD_NORMAL = 0x00000000;
inline constexpr UINT ILD_TRANSPARENT = 0x00000001;
inline constexpr UINT ILD_BLEND25 = 0x00000002;
inline constexpr UINT ILD_FOCUS = ILD_BLEND25;
inline constexpr UINT ILD_BLEND50 = 0x00000004;
inline constexpr UINT ILD_SELECTED = ILD_BLEND50;
inline constexpr UINT ILD_BLEND = ILD_BLEND50;
inline constexpr UINT ILD_MASK = 0x00000010;

class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    // An empty list of images cx x cy; ILC_MASK keeps a mask per image.
    // The counts are hints (the list grows as needed).
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // The images of a bitmap resource, each cx wide and as high as the
    // bitmap; pixels of the mask colour are transparent (CLR_NONE: none).
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    BOOL DeleteImageList();

    // Adds the images of a strip (its width divided by the image width);
    // the index of the first, or -1.
    int Add(CBitmap* bitmap, COLORREF mask);
    // With a monochrome mask: white pixels are transparent.
    int Add(CBitmap* bitmap, CBitmap* mask);
    BOOL Replace(int image, CBitmap* bitmap, CBitmap* mask);
    // -1 removes every image.
    BOOL Remove(int image);
    int GetImageCount() const;
    BOOL GetIconSize(int* cx, int* cy) const;

    // The colour behind transparent pixels when drawn normally (CLR_NONE:
    // the destination shows through).
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;

    BOOL Draw(CDC* dc, int image, POINT point, UINT style);

    static CImageList* FromHandle(HIMAGELIST list);
};

int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int image, HDC dc, int x, int y, UINT style);
