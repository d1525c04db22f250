// A program's resources: menus, accelerator tables, toolbars, images and the
// string table. They are written as readable text in the program's res/
// folder, embedded into the program at build time (tyx_resources in
// platform/ui/resources.cmake) and parsed once, at the first lookup.
// Lookups go by resource number, as the Windows resource functions do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace ui {

// One menu entry: a command, a separator or a popup with its own entries.
// The text keeps the "&" mnemonic and the "\t" accelerator part.
struct MenuItem {
    UINT command = 0;  // 0 for separators and popups
    std::u16string text;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> popup;  // non-empty for a popup
    bool IsPopup() const { return !popup.empty(); }
};

struct MenuResource {
    UINT id = 0;
    std::vector<MenuItem> items;  // the menu bar's popups
};

// The key flags of an accelerator entry, as in an accelerator table.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct AcceleratorEntry {
    BYTE flags = FVIRTKEY;  // FVIRTKEY with FSHIFT, FCONTROL, FALT
    WORD key = 0;           // a virtual-key code (VK_...) or, without FVIRTKEY, a character
    UINT command = 0;
};

struct AcceleratorResource {
    UINT id = 0;
    std::vector<AcceleratorEntry> entries;
};

struct ToolbarResource {
    UINT id = 0;
    int buttonWidth = 16;
    int buttonHeight = 15;
    std::vector<UINT> buttons;  // commands in order; 0 marks a separator
};

enum class ImageKind { Bitmap, Icon };

// Image bytes as stored (BMP, ICO or PNG); the GUI layer decodes them.
struct ImageResource {
    UINT id = 0;
    ImageKind kind = ImageKind::Bitmap;
    std::vector<std::uint8_t> bytes;
};

// One control of a dialog template: position and size in dialog units, the
// style with the bits the statement's keyword implies (WS_CHILD and
// WS_VISIBLE always), the window class by its Windows name.
struct DialogControl {
    std::u16string className;  // "Button", "Edit", "Static", "ComboBox", "ListBox", "SysListView32", ...
    std::u16string text;
    int id = 0;  // -1 (IDC_STATIC) for controls nobody addresses
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// A dialog template (DIALOG or DIALOGEX statement).
struct DialogResource {
    UINT id = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string caption;
    std::u16string fontName;  // empty without a FONT statement
    int fontPointSize = 0;
    int fontWeight = 0;
    bool fontItalic = false;
    std::vector<DialogControl> controls;  // in template (tab) order
};

// Lookups in the resources embedded in this program; null, or false, when
// the number is not there.
const MenuResource* FindMenuResource(UINT id);
const AcceleratorResource* FindAcceleratorResource(UINT id);
const ToolbarResource* FindToolbarResource(UINT id);
const ImageResource* FindImageResource(ImageKind kind, UINT id);
const DialogResource* FindDialogResource(UINT id);
bool LoadStringResource(UINT id, std::u16string* text);
// The string's text, or an empty string.
std::u16string LoadStringResource(UINT id);

// Called by the code that tyx_resources generates, before main: adds one
// resource script and the files it names (name as written in the script,
// bytes). Parsing waits for the first lookup; a script that does not parse
// ends the program there with a message naming the file and line.
void RegisterResourceScript(const char* scriptName, const char* text, std::size_t size);
void RegisterResourceFile(const char* scriptName, const char* fileName, const std::uint8_t* bytes,
                          std::size_t size);

// Parses a script without registering it (for tests and the build's check):
// empty on success, else "file:line: what is wrong".
std::string CheckResourceScript(const std::string& scriptName, const std::string& text);

// Not Windows: the framework's own resources (platform/ui/res/framework.rc)
// register through these. A program's resources come first in every
// lookup, so a program overrides a framework string by defining its number.
void RegisterFrameworkResourceScript(const char* scriptName, const char* text, std::size_t size);
void RegisterFrameworkResourceFile(const char* scriptName, const char* fileName, const std::uint8_t* bytes,
                                   std::size_t size);

// Gives the bytes of a file that a script names (an #include, a BITMAP or
// an ICON), by the name as written with "\\" turned into "/"; false when
// there is no such file.
using ResourceFileReader = std::function<bool(const std::string& fileName, std::vector<std::uint8_t>* bytes)>;

// CheckResourceScript with the named files taken from the reader.
std::string CheckResourceScript(const std::string& scriptName, const std::string& text,
                                const ResourceFileReader& readFile);

// Checks a script on disk as the build embeds it: named files are looked
// for beside the script, then in each of the search folders in turn.
std::string CheckResourceScriptFile(const std::string& path, const std::vector<std::string>& searchFolders);

}  // namespace ui
