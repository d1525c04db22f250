// The package writer: turns one folder into an ".opk" package, a compound
// file with one storage per sub-folder and one stream per file, plain or
// ciphered with a password (docs/formats/opk-package.md).
//
// Paths and names are narrow (UTF-8) strings. The package lies beside the
// folder: the folder's absolute, normal path with ".opk".
// It is written to a temporary file in the same folder and renamed over the
// package only when everything went in, so a failure leaves no half package
// and an older package whole.
#pragma once

#include <string>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/win/types.h"

class FolderPacker {
public:
    FolderPacker();
    virtual ~FolderPacker();
    FolderPacker(const FolderPacker&) = delete;
    FolderPacker& operator=(const FolderPacker&) = delete;

    // Leaves out sub-folders named "CVS" (any case) and files beginning
    // with ".#".
    void SetIgnoreCVS(BOOL ignore) { m_ignoreCVS = ignore != FALSE; }
    BOOL GetIgnoreCVS() const { return m_ignoreCVS ? TRUE : FALSE; }

    // True when the package was written.
    bool CreatePackage(const std::string& folder);
    // Ciphered with the password (at most its first eight characters take
    // effect); an empty password gives a plain package.
    bool CreateEncryptedPackage(const std::string& folder, const std::string& password);

    // The folder's entries into the storage; false when an element cannot
    // be made or written, a file cannot be read, or a sub-folder fails.
    bool AddFolder(IStorage* storage, const std::string& folderPath);
    // One sub-folder as a sub-storage named in upper case; true when the
    // entry is left out.
    bool AddSubFolder(IStorage* storage, const std::string& parentPath, const std::string& name);

    const std::string& GetFolder() const { return m_folder; }
    // Not Windows: why the last create failed (empty after a success), as
    // one sentence that names the file or folder at fault.
    const std::string& FailureText() const { return m_failure; }
    // Not Windows: whether the packer has already shown the user a message
    // of its own for the last failure (a read-only package), so that the
    // caller need not tell it once more.
    bool FailureShown() const { return m_failureShown; }

    // Not Windows: the folder's absolute path without "." and ".." parts or
    // repeated and trailing separators ("/" for the root, "" for an empty
    // folder path). A ".." goes to the parent of the folder the path so far
    // names, as opening the path would.
    static std::string NormalFolderPath(const std::string& folder);
    // Not Windows: the package path of a folder: its normal path with
    // ".opk" ("" for the root or an empty folder path).
    static std::string PackagePath(const std::string& folder);
    // Not Windows: a sub-storage's name, upper-cased as the C locale does
    // it (ASCII letters only).
    static std::string UpperCaseName(const std::string& name);

protected:
    // Runs once a folder has been listed, before its entries are added
    // (tests change the tree here).
    virtual void OnFolderListed(const std::string& folderPath);

private:
    struct Entry;
    bool Create(const std::string& folder, const std::string& password, bool encrypted);
    bool ListFolder(const std::string& folderPath, std::vector<Entry>& entries);
    bool AddFile(IStorage* storage, const std::string& path, const std::u16string& element);
    bool Fail(std::string text);

    std::string m_folder;
    bool m_ignoreCVS = false;
    std::string m_failure;
    bool m_failureShown = false;
    std::vector<BYTE> m_buffer;
};
