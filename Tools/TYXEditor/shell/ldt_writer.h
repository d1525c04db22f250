// Writes the photometry of a light-emitting object as an Eulumdat (.ldt)
// file: one value per line in the format's order, with the format's numbers
// of decimals (the plane and gamma distances with as many more as they
// need, so that 22.5 stays 22.5). The values come from the object's
// IEulumdatData side, the symmetry indicator from its PhotometricObj.
//
// Numbers are written with a point whatever the locale; texts in the ANSI
// code page (Windows-1252), a line break inside a text written as a space so
// that every value keeps its line. Lines end with CR LF.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "luminaire/interfaces.h"

class CLdtWriter {
public:
    // The source is not owned; the caller keeps its reference until the
    // writer is done.
    explicit CLdtWriter(ILightEmittingObj* source);
    ~CLdtWriter();
    CLdtWriter(const CLdtWriter&) = delete;
    CLdtWriter& operator=(const CLdtWriter&) = delete;

    // The file, written beside its place and renamed over it only when it is
    // whole; a failure leaves an existing file as it was and is answered (a
    // Win32 error as an HRESULT, or the source's failure). A folder, device
    // or read-only file is never replaced (ERROR_ACCESS_DENIED); a link keeps
    // pointing at the file it names.
    HRESULT WriteLdtFile(const std::u16string& path);
    // The lines into the stream, all or none. E_NOINTERFACE when the source
    // has no IEulumdatData, E_FAIL when it has no PhotometricObj, a getter's
    // failure as it came, E_POINTER for a null source or an intensity block
    // missing behind non-zero counts, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
    // for a value that is no number (NaN, infinity: the import refuses such
    // a line), E_FAIL when the stream failed, E_UNEXPECTED when it threw.
    HRESULT WriteLdt(std::ostream& out, std::string_view lineEnd = "\r\n");

private:
    struct Source;
    std::unique_ptr<Source> source_;
};
