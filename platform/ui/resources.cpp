/*
 * Reads resource scripts in the Windows .rc form (string tables, menus, accelerators, toolbars,
 * bitmaps, icons and dialog templates) into tables that the Find functions search. Scanner cuts
 * text into tokens; Parser runs a small preprocessor over a stack of open files (#if, #define,
 * #include), expands object-like macros through a queue of pending tokens, evaluates constant
 * expressions by recursive descent and picks each statement's parser by its type keyword. Scripts
 * and the files they name are registered under a mutex and parsed only at the first lookup after a
 * registration; a parse error there prints the message and aborts the process. CheckResourceScript
 * and CheckResourceScriptFile parse into a scratch set and return the error text instead. Program
 * resources are searched before framework ones.
 */
#include "platform/ui/resources.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/vkeys.h"
#include "platform/win/msgbox.h"
#include "platform/win/text.h"

namespace ui {
namespace {

// Bounds that keep a broken or hostile script from running away.
constexpr std::size_t kMaxFileSize = 16u << 20;
// The script plus up to eight nested includes: the check runs before each push and fails once nine
// files are open.
constexpr int kMaxIncludeDepth = 8;
// The top level of a menu is depth 1, so popups may nest sixteen levels in all.
constexpr int kMaxMenuDepth = 16;
// Only unary operators and parentheses deepen Unary's recursion; this caps that count.
constexpr int kMaxExpressionDepth = 64;
// A token that came from 32 nested expansions may not expand again, which also stops a macro that
// names itself.
constexpr int kMaxMacroDepth = 32;
// The total count of body tokens pushed by every expansion over the whole parse, not per macro.
constexpr std::size_t kMaxExpandedTokens = 1u << 20;
// Open #if blocks in one file.
constexpr std::size_t kMaxConditionDepth = 64;

// Thrown by Fail and caught by ParseInto, which returns the message as "file:line: text".
struct ParseError {
    std::string message;
};

struct Token {
    enum Kind { End, Name, Number, String, Punct };
    Kind kind = End;
    // A string token holds UTF-8 bytes after escapes are decoded; Text turns it into UTF-16 when a
    // statement uses it.
    std::string text;  // a name, an operator or a string's UTF-8 bytes
    std::int64_t number = 0;
    // Points into Parser::names_, whose elements keep their addresses, so the token stays valid
    // after its file is closed.
    const std::string* file = nullptr;
    int line = 0;
    // A macro body token gets the depth of the name it replaced plus one.
    int depth = 0;  // macro expansion depth
};

std::string Where(const Token& t) {
    // "?" stands for a token with no file, such as those MakeNumber makes.
    std::string s = t.file ? *t.file : std::string("?");
    s += ':';
    s += std::to_string(t.line);
    return s;
}

// Marked noreturn, so a function may end with Fail where it would otherwise need a return value.
[[noreturn]] void Fail(const Token& at, const std::string& what) {
    throw ParseError{Where(at) + ": " + what};
}

bool EqualKeyword(std::string_view a, std::string_view b) {
    return EqualNoCaseA(a, b);
}

std::string NormaliseFileName(std::string name) {
    // Backslashes become slashes, so "res\a.bmp" and "res/a.bmp" name the same registered file.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool IsHeaderName(const std::string& name) {
    // Files ending in .h, .hh, .hpp or .c, in any case, are read for their directives only:
    // RawFromFiles skips their other lines, so C declarations in a header never reach the
    // statement parsers.
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    return EqualNoCaseA(ext, "h") || EqualNoCaseA(ext, "hh") || EqualNoCaseA(ext, "hpp") ||
           EqualNoCaseA(ext, "c");
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    // Code points up to 0xFFFF take one to three bytes; the only caller is the \x escape, which
    // reads at most four hex digits and rejects surrogates, so no four-byte form is needed.
    // Example: 0xE9 gives 0xC3 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsNameStart(char c) {
    // Names are ASCII letters, digits and underscores only; any other byte fails in Lex.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits text into tokens; knows nothing of directives. Used for the lines
// of a file and for macro bodies and #if lines.
class Scanner {
public:
    // line is the number of the text's first line, so a scanner over a directive line reports the
    // line it came from.
    Scanner(std::string_view text, const std::string* file, int line) : text_(text), file_(file), line_(line) {}

    std::size_t Pos() const { return pos_; }
    int Line() const { return line_; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    // Skips blanks and comments; stops after a newline when stopAtNewline.
    // Returns true when a newline was passed.
    bool SkipSpace() {
        // newline also turns true inside a block comment that spans lines, so a '#' right after
        // such a comment still starts a directive.
        bool newline = false;
        while (!AtEnd()) {
            const char c = Peek();
            if (c == '\n') {
                ++line_;
                ++pos_;
                newline = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && Peek(1) == '/') {
                while (!AtEnd() && Peek() != '\n') ++pos_;
            } else if (c == '/' && Peek(1) == '*') {
                // The error names the line where the unclosed comment began, not the end of the
                // text.
                const int startLine = line_;
                pos_ += 2;
                for (;;) {
                    if (AtEnd()) {
                        Token t;
                        t.file = file_;
                        t.line = startLine;
                        Fail(t, "comment without its end");
                    }
                    if (Peek() == '*' && Peek(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    if (Peek() == '\n') {
                        ++line_;
                        newline = true;
                    }
                    ++pos_;
                }
            } else {
                break;
            }
        }
        return newline;
    }

    // Stops before the newline and leaves it for SkipSpace, which counts the line and marks the
    // next line's start.
    void SkipLine() {
        while (!AtEnd() && Peek() != '\n') ++pos_;
    }

    // Reads a directive line from the '#' on, joining continued lines.
    std::string ReadDirectiveLine() {
        std::string line;
        while (!AtEnd()) {
            const char c = Peek();
            // A backslash before LF or CRLF joins the next line, with a space in its place, and
            // still counts the line, so tokens after it keep their true line numbers.
            if (c == '\\' && (Peek(1) == '\n' || (Peek(1) == '\r' && Peek(2) == '\n'))) {
                pos_ += Peek(1) == '\n' ? 2 : 3;
                ++line_;
                line += ' ';
                continue;
            }
            // The newline that ends the directive stays unread, so the file scanner sees a new
            // line start after it.
            if (c == '\n') break;
            line += c;
            ++pos_;
        }
        return line;
    }

    // The next token of the current position (after SkipSpace).
    Token Lex() {
        // At the end of the text the token stays End, carrying the file and line for error
        // messages.
        Token t;
        t.file = file_;
        t.line = line_;
        if (AtEnd()) return t;
        const char c = Peek();
        // L"..." and l"..." read as plain strings: the prefix is dropped.
        if ((c == 'L' || c == 'l') && Peek(1) == '"') {
            ++pos_;
            return LexString(t);
        }
        if (c == '"') return LexString(t);
        if (IsNameStart(c)) {
            const std::size_t start = pos_;
            while (!AtEnd() && IsNameChar(Peek())) ++pos_;
            t.kind = Token::Name;
            t.text.assign(text_.substr(start, pos_ - start));
            return t;
        }
        if (IsDigit(c)) return LexNumber(t);
        // Two-character operators are tried first, so "<=" is not read as "<" followed by "=".
        static constexpr std::string_view kPairs[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
        for (std::string_view p : kPairs) {
            if (text_.substr(pos_, 2) == p) {
                pos_ += 2;
                t.kind = Token::Punct;
                t.text.assign(p);
                return t;
            }
        }
        if (std::string_view(",{}()+-|&~!*/%<>^;=").find(c) != std::string_view::npos) {
            ++pos_;
            t.kind = Token::Punct;
            t.text.assign(1, c);
            return t;
        }
        // A byte outside printable ASCII is shown as '?' in the message.
        Fail(t, std::string("unexpected character '") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?") + "'");
    }

private:
    Token LexNumber(Token t) {
        const std::size_t start = pos_;
        int base = 10;
        // Only decimal and 0x hexadecimal are read: a leading 0 is still decimal, so 010 is ten.
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            base = 16;
            pos_ += 2;
        }
        const std::size_t digits = pos_;
        while (!AtEnd() && (base == 16 ? std::isxdigit(static_cast<unsigned char>(Peek())) != 0 : IsDigit(Peek())))
            ++pos_;
        std::uint64_t value = 0;
        const auto r = std::from_chars(text_.data() + digits, text_.data() + pos_, value, base);
        // An empty digit run (a bare "0x"), a conversion error or a value above 32 bits fails:
        // 4294967295 passes, 0x100000000 fails.
        if (digits == pos_ || r.ec != std::errc() || value > 0xFFFFFFFFu)
            Fail(t, "bad number '" + std::string(text_.substr(start, pos_ - start)) + "'");
        while (!AtEnd() && (Peek() == 'L' || Peek() == 'l' || Peek() == 'U' || Peek() == 'u')) ++pos_;
        // Suffix letters L and U are skipped; any other name character after the number, as in
        // 12ab, makes it bad.
        if (!AtEnd() && IsNameChar(Peek())) Fail(t, "bad number '" + std::string(text_.substr(start, pos_ + 1 - start)) + "'");
        t.kind = Token::Number;
        t.number = static_cast<std::int64_t>(value);
        return t;
    }

    Token LexString(Token t) {
        ++pos_;  // the opening quote
        t.kind = Token::String;
        for (;;) {
            // A string must close on its own line.
            if (AtEnd() || Peek() == '\n') Fail(t, "string without its closing quote");
            const char c = Peek();
            if (c == '"') {
                // A doubled quote inside a string stands for one quote, as in resource scripts.
                if (Peek(1) == '"') {  // "" stands for one quote
                    t.text += '"';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return t;
            }
            if (c != '\\') {
                t.text += c;
                ++pos_;
                continue;
            }
            const char e = Peek(1);
            pos_ += 2;
            switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case 'r': t.text += '\r'; break;
            case 'a': t.text += '\a'; break;
            case '\\': t.text += '\\'; break;
            case '"': t.text += '"'; break;
            case '\'': t.text += '\''; break;
            case 'x':
            case 'X': {
                std::uint32_t cp = 0;
                int n = 0;
                // Up to four hex digits form one code point, so "\x41B" reads as 0x41B, not 'A'
                // followed by 'B'.
                while (n < 4 && std::isxdigit(static_cast<unsigned char>(Peek())) != 0) {
                    const char h = Peek();
                    cp = cp * 16 + static_cast<std::uint32_t>(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++pos_;
                    ++n;
                }
                // Zero and surrogates fail; any other value is stored as UTF-8, which Text later
                // turns back into one UTF-16 unit.
                if (n == 0 || cp == 0) Fail(t, "bad \\x escape in a string");
                if (cp >= 0xD800 && cp <= 0xDFFF) Fail(t, "\\x escape names a surrogate");
                AppendUtf8(t.text, cp);
                break;
            }
            default:
                // Every other escape fails, octal forms such as \0 included.
                Fail(t, std::string("unknown escape '\\") + (e >= 0x20 && e < 0x7F ? std::string(1, e) : "?") + "' in a string");
            }
        }
    }

    // Only a view: the text lives in Parser::texts_ for file scanners, and in the directive line
    // or macro body that the caller keeps alive for the others.
    std::string_view text_;
    const std::string* file_;
    int line_;
    std::size_t pos_ = 0;
};

struct Macro {
    // An object-like macro: its tokens are replayed wherever its name appears.
    std::vector<Token> body;
};

struct ResourceSet {
    std::map<UINT, MenuResource> menus;
    std::map<UINT, AcceleratorResource> accelerators;
    std::map<UINT, ToolbarResource> toolbars;
    // Images are keyed by kind and number, so a bitmap and an icon may share a number.
    std::map<std::pair<int, UINT>, ImageResource> images;
    std::map<UINT, std::u16string> strings;
    std::map<UINT, DialogResource> dialogs;
};

const std::map<std::string_view, WORD>& VirtualKeys() {
    // Virtual-key names from the TYX_VIRTUAL_KEYS list; an expression reads each name as its key
    // number without a #define.
    static const std::map<std::string_view, WORD> keys = {
#define TYX_VIRTUAL_KEY_ENTRY(name, value) {#name, value},
        TYX_VIRTUAL_KEYS(TYX_VIRTUAL_KEY_ENTRY)
#undef TYX_VIRTUAL_KEY_ENTRY
    };
    return keys;
}

// The style and identifier names a dialog template may use without a
// #define, as the Windows headers give them to resource scripts.
const std::map<std::string_view, std::int64_t>& BuiltInNames() {
#define TYX_NAME(name) {#name, static_cast<std::int64_t>(name)}
    static const std::map<std::string_view, std::int64_t> names = {
        TYX_NAME(WS_OVERLAPPED), TYX_NAME(WS_POPUP), TYX_NAME(WS_CHILD), TYX_NAME(WS_MINIMIZE),
        TYX_NAME(WS_VISIBLE), TYX_NAME(WS_DISABLED), TYX_NAME(WS_CLIPSIBLINGS), TYX_NAME(WS_CLIPCHILDREN),
        TYX_NAME(WS_MAXIMIZE), TYX_NAME(WS_CAPTION), TYX_NAME(WS_BORDER), TYX_NAME(WS_DLGFRAME),
        TYX_NAME(WS_VSCROLL), TYX_NAME(WS_HSCROLL), TYX_NAME(WS_SYSMENU), TYX_NAME(WS_THICKFRAME),
        TYX_NAME(WS_GROUP), TYX_NAME(WS_TABSTOP), TYX_NAME(WS_MINIMIZEBOX), TYX_NAME(WS_MAXIMIZEBOX),
        TYX_NAME(WS_OVERLAPPEDWINDOW), TYX_NAME(WS_EX_CLIENTEDGE), TYX_NAME(WS_EX_DLGMODALFRAME),
        TYX_NAME(WS_EX_NOPARENTNOTIFY), TYX_NAME(WS_EX_TRANSPARENT), TYX_NAME(WS_EX_WINDOWEDGE),
        TYX_NAME(WS_EX_STATICEDGE), TYX_NAME(WS_EX_CONTROLPARENT),
        TYX_NAME(DS_ABSALIGN), TYX_NAME(DS_SYSMODAL), TYX_NAME(DS_3DLOOK), TYX_NAME(DS_FIXEDSYS),
        TYX_NAME(DS_NOFAILCREATE), TYX_NAME(DS_LOCALEDIT), TYX_NAME(DS_SETFONT), TYX_NAME(DS_MODALFRAME),
        TYX_NAME(DS_NOIDLEMSG), TYX_NAME(DS_SETFOREGROUND), TYX_NAME(DS_CONTROL), TYX_NAME(DS_CENTER),
        TYX_NAME(DS_CENTERMOUSE), TYX_NAME(DS_CONTEXTHELP), TYX_NAME(DS_SHELLFONT),
        TYX_NAME(ES_LEFT), TYX_NAME(ES_CENTER), TYX_NAME(ES_RIGHT), TYX_NAME(ES_MULTILINE),
        TYX_NAME(ES_UPPERCASE), TYX_NAME(ES_LOWERCASE), TYX_NAME(ES_PASSWORD), TYX_NAME(ES_AUTOVSCROLL),
        TYX_NAME(ES_AUTOHSCROLL), TYX_NAME(ES_NOHIDESEL), TYX_NAME(ES_OEMCONVERT), TYX_NAME(ES_READONLY),
        TYX_NAME(ES_WANTRETURN), TYX_NAME(ES_NUMBER),
        TYX_NAME(BS_PUSHBUTTON), TYX_NAME(BS_DEFPUSHBUTTON), TYX_NAME(BS_CHECKBOX), TYX_NAME(BS_AUTOCHECKBOX),
        TYX_NAME(BS_RADIOBUTTON), TYX_NAME(BS_3STATE), TYX_NAME(BS_AUTO3STATE), TYX_NAME(BS_GROUPBOX),
        TYX_NAME(BS_USERBUTTON), TYX_NAME(BS_AUTORADIOBUTTON), TYX_NAME(BS_PUSHBOX), TYX_NAME(BS_OWNERDRAW),
        TYX_NAME(BS_LEFTTEXT), TYX_NAME(BS_TEXT), TYX_NAME(BS_ICON), TYX_NAME(BS_BITMAP), TYX_NAME(BS_LEFT),
        TYX_NAME(BS_RIGHT), TYX_NAME(BS_CENTER), TYX_NAME(BS_TOP), TYX_NAME(BS_BOTTOM), TYX_NAME(BS_VCENTER),
        TYX_NAME(BS_PUSHLIKE), TYX_NAME(BS_MULTILINE), TYX_NAME(BS_NOTIFY), TYX_NAME(BS_FLAT),
        TYX_NAME(SS_LEFT), TYX_NAME(SS_CENTER), TYX_NAME(SS_RIGHT), TYX_NAME(SS_ICON), TYX_NAME(SS_BLACKRECT),
        TYX_NAME(SS_GRAYRECT), TYX_NAME(SS_WHITERECT), TYX_NAME(SS_BLACKFRAME), TYX_NAME(SS_GRAYFRAME),
        TYX_NAME(SS_WHITEFRAME), TYX_NAME(SS_SIMPLE), TYX_NAME(SS_LEFTNOWORDWRAP), TYX_NAME(SS_OWNERDRAW),
        TYX_NAME(SS_BITMAP), TYX_NAME(SS_ETCHEDHORZ), TYX_NAME(SS_ETCHEDVERT), TYX_NAME(SS_ETCHEDFRAME),
        TYX_NAME(SS_NOPREFIX), TYX_NAME(SS_NOTIFY), TYX_NAME(SS_CENTERIMAGE), TYX_NAME(SS_SUNKEN),
        TYX_NAME(CBS_SIMPLE), TYX_NAME(CBS_DROPDOWN), TYX_NAME(CBS_DROPDOWNLIST), TYX_NAME(CBS_OWNERDRAWFIXED),
        TYX_NAME(CBS_OWNERDRAWVARIABLE), TYX_NAME(CBS_AUTOHSCROLL), TYX_NAME(CBS_OEMCONVERT), TYX_NAME(CBS_SORT),
        TYX_NAME(CBS_HASSTRINGS), TYX_NAME(CBS_NOINTEGRALHEIGHT), TYX_NAME(CBS_DISABLENOSCROLL),
        TYX_NAME(CBS_UPPERCASE), TYX_NAME(CBS_LOWERCASE),
        TYX_NAME(LBS_NOTIFY), TYX_NAME(LBS_SORT), TYX_NAME(LBS_NOREDRAW), TYX_NAME(LBS_MULTIPLESEL),
        TYX_NAME(LBS_OWNERDRAWFIXED), TYX_NAME(LBS_OWNERDRAWVARIABLE), TYX_NAME(LBS_HASSTRINGS),
        TYX_NAME(LBS_USETABSTOPS), TYX_NAME(LBS_NOINTEGRALHEIGHT), TYX_NAME(LBS_MULTICOLUMN),
        TYX_NAME(LBS_WANTKEYBOARDINPUT), TYX_NAME(LBS_EXTENDEDSEL), TYX_NAME(LBS_DISABLENOSCROLL),
        TYX_NAME(LBS_NOSEL), TYX_NAME(LBS_STANDARD),
        TYX_NAME(DTS_SHORTDATEFORMAT), TYX_NAME(DTS_UPDOWN), TYX_NAME(DTS_SHOWNONE), TYX_NAME(DTS_LONGDATEFORMAT),
        TYX_NAME(DTS_TIMEFORMAT), TYX_NAME(DTS_SHORTDATECENTURYFORMAT), TYX_NAME(DTS_APPCANPARSE),
        TYX_NAME(DTS_RIGHTALIGN),
        TYX_NAME(UDS_WRAP), TYX_NAME(UDS_SETBUDDYINT), TYX_NAME(UDS_ALIGNRIGHT), TYX_NAME(UDS_ALIGNLEFT),
        TYX_NAME(UDS_AUTOBUDDY), TYX_NAME(UDS_ARROWKEYS), TYX_NAME(UDS_HORZ), TYX_NAME(UDS_NOTHOUSANDS),
        TYX_NAME(IDOK), TYX_NAME(IDCANCEL), TYX_NAME(IDABORT), TYX_NAME(IDRETRY), TYX_NAME(IDIGNORE),
        TYX_NAME(IDYES), TYX_NAME(IDNO),
        // The list and tree controls' styles, by their Windows values.
        {"LVS_ICON", 0x0000}, {"LVS_REPORT", 0x0001}, {"LVS_SMALLICON", 0x0002}, {"LVS_LIST", 0x0003},
        {"LVS_SINGLESEL", 0x0004}, {"LVS_SHOWSELALWAYS", 0x0008}, {"LVS_SORTASCENDING", 0x0010},
        {"LVS_SORTDESCENDING", 0x0020}, {"LVS_SHAREIMAGELISTS", 0x0040}, {"LVS_NOLABELWRAP", 0x0080},
        {"LVS_AUTOARRANGE", 0x0100}, {"LVS_EDITLABELS", 0x0200}, {"LVS_OWNERDRAWFIXED", 0x0400},
        {"LVS_ALIGNLEFT", 0x0800}, {"LVS_OWNERDATA", 0x1000}, {"LVS_NOSCROLL", 0x2000},
        {"LVS_NOCOLUMNHEADER", 0x4000}, {"LVS_NOSORTHEADER", 0x8000},
        {"TVS_HASBUTTONS", 0x0001}, {"TVS_HASLINES", 0x0002}, {"TVS_LINESATROOT", 0x0004},
        {"TVS_EDITLABELS", 0x0008}, {"TVS_DISABLEDRAGDROP", 0x0010}, {"TVS_SHOWSELALWAYS", 0x0020},
        {"TVS_NOTOOLTIPS", 0x0080}, {"TVS_CHECKBOXES", 0x0100}, {"TVS_TRACKSELECT", 0x0200},
        {"TVS_SINGLEEXPAND", 0x0400}, {"TVS_INFOTIP", 0x0800}, {"TVS_FULLROWSELECT", 0x1000},
        {"TVS_NOSCROLL", 0x2000}, {"TVS_NONEVENHEIGHT", 0x4000}, {"TVS_NOHSCROLL", 0x8000},
        {"IDC_STATIC", -1},
    };
#undef TYX_NAME
    return names;
}

// Reads one script and its includes into a ResourceSet. Tokens flow from RawFromFiles through
// RawNext, which serves pending_ first, to Take, which serves lookahead_ first and expands macros;
// the statement parsers read only through Take, Peek and Putback.
class Parser {
public:
    Parser(const std::string& scriptName, const std::string& text, const ResourceFileReader& readFile,
           ResourceSet& out)
        : readFile_(readFile), out_(out) {
        // RC_INVOKED is defined as 1, so headers' #ifdef RC_INVOKED blocks are read.
        macros_["RC_INVOKED"] = Macro{{MakeNumber(1)}};
        PushFile(scriptName, text, false);
    }

    void Run() {
        for (;;) {
            Token t = Take();
            if (t.kind == Token::End) return;
            // STRINGTABLE and LANGUAGE are the only top-level statements without a leading
            // resource number.
            if (t.kind == Token::Name && EqualKeyword(t.text, "STRINGTABLE")) {
                ParseStringTable();
                continue;
            }
            if (t.kind == Token::Name && EqualKeyword(t.text, "LANGUAGE")) {
                // LANGUAGE takes two expressions; their values are not used.
                Expression();
                ExpectPunct(",");
                Expression();
                continue;
            }
            // Names known as macros, virtual keys or built-in names go on to the expression; any
            // other bare name fails here, before an expression is attempted.
            if (t.kind == Token::Name && !IsMacro(t.text) && !IsNumberStart(t)) {
                Fail(t, "'" + t.text + "' is not a number nor a #defined name");
            }
            // Put back so that Expression reads the number from its first token.
            Putback(std::move(t));
            const Token at = Peek();
            // Resource numbers run from 1 to 65535.
            const UINT id = Word(Expression(), at, "resource number", 1);
            Token type = Take();
            if (type.kind != Token::Name) Fail(type, "a resource type must follow the resource number");
            bool found = false;
            // The type keyword, compared without case, picks the member function that parses the
            // rest of the statement.
            for (const auto& [name, statement] : Statements()) {
                if (EqualKeyword(type.text, name)) {
                    (this->*statement)(id, type);
                    found = true;
                    break;
                }
            }
            if (!found) Fail(type, "unknown resource type '" + type.text + "'");
        }
    }

private:
    using Statement = void (Parser::*)(UINT id, const Token& at);
    // The resource types a script may define: one entry per type.
    static const std::vector<std::pair<std::string_view, Statement>>& Statements() {
        static const std::vector<std::pair<std::string_view, Statement>> table = {
            {"MENU", &Parser::ParseMenu},
            {"ACCELERATORS", &Parser::ParseAccelerators},
            {"TOOLBAR", &Parser::ParseToolbar},
            {"BITMAP", &Parser::ParseBitmap},
            {"ICON", &Parser::ParseIcon},
            {"DIALOG", &Parser::ParseDialog},
            {"DIALOGEX", &Parser::ParseDialogEx},
        };
        return table;
    }

    // The state of one open #if: parentActive is whether the enclosing region is read, active
    // whether the current branch is read, taken whether a branch has already been true (later
    // #elif and #else then stay off), and seenElse whether #else was passed (a further #elif or
    // #else fails).
    struct Cond {
        bool parentActive;
        bool active;
        bool taken;
        bool seenElse;
    };

    // One open file. atLineStart is true after a newline, since a '#' is a directive only as a
    // line's first token; the conditions belong to the file, so an #if must end in the file that
    // opened it.
    struct Frame {
        const std::string* name;
        std::unique_ptr<Scanner> scanner;
        bool headerOnly;
        bool atLineStart = true;
        std::vector<Cond> conditions;
    };

    static Token MakeNumber(std::int64_t n) {
        Token t;
        t.kind = Token::Number;
        t.number = n;
        return t;
    }

    bool IsMacro(const std::string& name) const {
        // Macros, virtual keys and built-in names all count as known names for Run's check.
        return macros_.count(name) != 0 || VirtualKeys().count(name) != 0 || BuiltInNames().count(name) != 0;
    }
    static bool IsNumberStart(const Token& t) { return t.kind == Token::Number; }

    const std::string* Intern(const std::string& s) {
        // names_ is a deque, so the returned pointer stays valid as more names are added; tokens
        // keep it after their file is closed.
        names_.push_back(s);
        return &names_.back();
    }

    void PushFile(const std::string& name, std::string text, bool headerOnly) {
        // The size check also covers the script itself, which the constructor pushes first.
        if (text.size() > kMaxFileSize) {
            Token t;
            t.file = Intern(name);
            t.line = 1;
            Fail(t, "file is larger than 16 MiB");
        }
        // texts_ is a deque, so each text keeps its address for the Scanner that views it.
        texts_.push_back(std::move(text));
        Frame f;
        f.name = Intern(name);
        f.scanner = std::make_unique<Scanner>(texts_.back(), f.name, 1);
        f.headerOnly = headerOnly;
        frames_.push_back(std::move(f));
    }

    // With no open #if every line is read.
    bool Active(const Frame& f) const { return f.conditions.empty() || f.conditions.back().active; }

    // The next token from the files, after directives.
    Token RawFromFiles() {
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            Scanner& s = *f.scanner;
            // atLineStart is set only when a newline was passed and cleared by any other token, so
            // a '#' in the middle of a line is not a directive and fails in Lex.
            if (s.SkipSpace()) f.atLineStart = true;
            if (s.AtEnd()) {
                // Reaching the end of any file, included ones too, with an #if still open fails.
                if (!f.conditions.empty()) {
                    Token t;
                    t.file = f.name;
                    t.line = s.Line();
                    Fail(t, "#if without #endif");
                }
                // Closing an included file resumes the including file right after its #include
                // line.
                frames_.pop_back();
                continue;
            }
            if (f.atLineStart && s.Peek() == '#') {
                // RawFromFiles reads frames_.back() afresh on each turn because an #include inside
                // Directive pushes a frame and may move the Frame that f refers to; Directive
                // returns right after that push.
                Directive(f);
                continue;
            }
            f.atLineStart = false;
            // Inactive regions and header files are skipped a line at a time; the skip stops at
            // the newline, so directives inside them are still seen.
            if (!Active(f) || f.headerOnly) {
                s.SkipLine();
                continue;
            }
            return s.Lex();
        }
        // Once every file is closed each call returns an End token with the script's name and the
        // line of the last token read, for messages such as "at the end of the script".
        Token end;
        end.file = names_.empty() ? nullptr : &names_.front();
        end.line = lastLine_;
        return end;
    }

    void Directive(Frame& f) {
        Scanner& s = *f.scanner;
        Token at;
        at.file = f.name;
        at.line = s.Line();
        // The whole directive, with continued lines joined, is taken from the file's scanner.
        const std::string line = s.ReadDirectiveLine();
        // A second scanner reads the line from after the '#' and keeps the file's line number; it
        // views the local string line, which lives until Directive returns.
        Scanner d(std::string_view(line).substr(1), f.name, at.line);
        d.SkipSpace();
        const Token name = d.Lex();
        // A '#' alone on its line is ignored.
        if (name.kind == Token::End) return;  // a lone '#'
        if (name.kind != Token::Name) Fail(at, "bad directive");
        const std::string& k = name.text;
        if (k == "if" || k == "ifdef" || k == "ifndef") {
            if (f.conditions.size() >= kMaxConditionDepth) Fail(at, "#if nested too deeply");
            const bool parent = Active(f);
            bool value = false;
            // In an inactive region the nested #if is pushed with parentActive false, so no #elif
            // or #else of it can turn lines on; its condition is not evaluated.
            if (parent) {
                if (k == "if")
                    value = Condition(d, at);
                else
                    value = Defined(OneName(d, at)) == (k == "ifdef");
            }
            f.conditions.push_back({parent, parent && value, value, false});
            return;
        }
        if (k == "elif" || k == "else") {
            if (f.conditions.empty()) Fail(at, "#" + k + " without #if");
            Cond& c = f.conditions.back();
            if (c.seenElse) Fail(at, "#" + k + " after #else");
            bool value = false;
            // Only a branch not yet taken, in an active parent, evaluates its condition. Example:
            // in #if 0, #elif 1, #else, the #elif becomes active and taken, so the #else stays
            // inactive.
            if (c.parentActive && !c.taken) value = k == "else" ? true : Condition(d, at);
            c.active = c.parentActive && !c.taken && value;
            c.taken = c.taken || value;
            c.seenElse = k == "else";
            return;
        }
        if (k == "endif") {
            if (f.conditions.empty()) Fail(at, "#endif without #if");
            f.conditions.pop_back();
            return;
        }
        // From here on directives act only in active regions; the conditional ones above run
        // everywhere so that nesting is tracked in skipped code too.
        if (!Active(f)) return;
        if (k == "define") {
            d.SkipSpace();
            const Token macro = d.Lex();
            if (macro.kind != Token::Name) Fail(at, "#define needs a name");
            // A '(' right after the name, with no space between, marks a macro with arguments: it
            // is only recorded, so that its use fails in Take.
            if (d.Peek() == '(') {
                functionMacros_.insert(macro.text);  // not supported; an error only where used
                return;
            }
            Macro m;
            for (;;) {
                d.SkipSpace();
                Token t = d.Lex();
                if (t.kind == Token::End) break;
                m.body.push_back(std::move(t));
            }
            // Defining a name again replaces its body without complaint.
            macros_[macro.text] = std::move(m);
            return;
        }
        if (k == "undef") {
            macros_.erase(OneName(d, at));
            return;
        }
        if (k == "include") {
            d.SkipSpace();
            std::string file;
            if (d.Peek() == '<') {
                // The <...> form is cut from the raw directive line, since the scanner has no
                // token for it.
                const std::size_t close = line.find('>');
                const std::size_t open = line.find('<');
                if (close == std::string::npos || close < open) Fail(at, "#include <...> without '>'");
                file = line.substr(open + 1, close - open - 1);
            } else {
                const Token t = d.Lex();
                if (t.kind != Token::String) Fail(at, "#include needs a file name");
                file = t.text;
            }
            // frames_ counts the script itself, so this allows eight nested includes.
            if (frames_.size() > static_cast<std::size_t>(kMaxIncludeDepth)) Fail(at, "#include nested too deeply");
            file = NormaliseFileName(file);
            std::vector<std::uint8_t> bytes;
            // Included files come only from the reader; nothing is opened by path here.
            if (!readFile_ || !readFile_(file, &bytes)) Fail(at, "cannot find the included file '" + file + "'");
            // Whether the included file is read as a header depends on its extension alone.
            PushFile(file, std::string(bytes.begin(), bytes.end()), IsHeaderName(file));
            return;
        }
        if (k == "pragma" || k == "line") return;
        // The message keeps the rest of the line after the word "error".
        if (k == "error") Fail(at, "#error" + line.substr(line.find("error") + 5));
        Fail(at, "unknown directive '#" + k + "'");
    }

    static std::string OneName(Scanner& d, const Token& at) {
        d.SkipSpace();
        const Token t = d.Lex();
        if (t.kind != Token::Name) Fail(at, "a name must follow the directive");
        return t.text;
    }

    bool Defined(const std::string& name) const { return macros_.count(name) != 0; }

    // #if expression: defined(X) first, then macros, then the arithmetic.
    bool Condition(Scanner& d, const Token& at) {
        std::vector<Token> tokens;
        for (;;) {
            d.SkipSpace();
            Token t = d.Lex();
            if (t.kind == Token::End) break;
            // defined is resolved before macro expansion, so defined(X) tests X itself, not the
            // body X would expand to.
            if (t.kind == Token::Name && t.text == "defined") {
                d.SkipSpace();
                bool paren = false;
                if (d.Peek() == '(') {
                    paren = true;
                    d.Lex();
                    d.SkipSpace();
                }
                const Token n = d.Lex();
                if (n.kind != Token::Name) Fail(at, "defined needs a name");
                if (paren) {
                    d.SkipSpace();
                    const Token close = d.Lex();
                    if (close.kind != Token::Punct || close.text != ")") Fail(at, "defined( without ')'");
                }
                Token v = MakeNumber(Defined(n.text) ? 1 : 0);
                v.file = at.file;
                v.line = at.line;
                tokens.push_back(v);
                continue;
            }
            tokens.push_back(std::move(t));
        }
        if (tokens.empty()) Fail(at, "#if without a condition");
        // Evaluate from a private queue, then go back to the files.
        std::deque<Token> saved = std::move(pending_);
        pending_.clear();
        for (Token& t : tokens) {
            t.depth = 0;
            pending_.push_back(std::move(t));
        }
        // "#end" cannot be lexed from any text, since '#' is no punctuation, so the sentinel marks
        // the line's end unambiguously.
        Token sentinel;
        sentinel.kind = Token::Punct;
        sentinel.text = "#end";
        sentinel.file = at.file;
        sentinel.line = at.line;
        pending_.push_back(sentinel);
        // While inCondition_ is set, RawNext returns "#end" instead of reading the files, and
        // Unary reads unknown names as 0.
        inCondition_ = true;
        std::int64_t value = 0;
        try {
            value = LogicalOr(0);
        } catch (...) {
            // On failure the flag and the saved queue are restored before the error goes on.
            inCondition_ = false;
            pending_ = std::move(saved);
            throw;
        }
        inCondition_ = false;
        // Anything left before the sentinel, as in "#if 1 2", fails.
        const Token rest = Take();
        if (rest.kind != Token::Punct || rest.text != "#end") Fail(at, "unexpected '" + rest.text + "' in #if");
        pending_ = std::move(saved);
        return value != 0;
    }

    // ---- tokens with macro expansion ----

    Token RawNext() {
        // Expanded macro bodies and #if tokens come before any new token from the files.
        if (!pending_.empty()) {
            Token t = std::move(pending_.front());
            pending_.pop_front();
            return t;
        }
        if (inCondition_) {
            Token end;
            end.kind = Token::Punct;
            end.text = "#end";
            return end;
        }
        Token t = RawFromFiles();
        // Records the line of the last file token for the End token's messages.
        lastLine_ = t.line;
        return t;
    }

    Token Take() {
        // Tokens put back by Peek or Putback were already expanded, so they come out unchanged.
        if (!lookahead_.empty()) {
            Token t = std::move(lookahead_.back());
            lookahead_.pop_back();
            return t;
        }
        for (;;) {
            Token t = RawNext();
            // Only names expand; numbers, strings and punctuation pass straight through.
            if (t.kind != Token::Name) return t;
            const auto m = macros_.find(t.text);
            if (m == macros_.end()) {
                // A name that is no macro comes back as a Name token for the statement parsers,
                // since keywords are names too; a name #defined with arguments fails only here,
                // where it is used.
                if (functionMacros_.count(t.text)) Fail(t, "'" + t.text + "' is a macro with arguments, which scripts do not support");
                return t;
            }
            if (t.depth >= kMaxMacroDepth) Fail(t, "macro '" + t.text + "' expands too deeply");
            // The count grows before the body is pushed, so a runaway expansion fails before the
            // queue grows past the limit.
            expanded_ += m->second.body.size();
            if (expanded_ > kMaxExpandedTokens) Fail(t, "macros expand to too much text");
            // The body is pushed in reverse at the queue's front, so it comes out in order ahead
            // of everything queued; the loop then reads its first token and expands that too.
            // Example: with #define A B+1 and #define B 2, A reads as 2 + 1.
            for (auto it = m->second.body.rbegin(); it != m->second.body.rend(); ++it) {
                Token b = *it;
                // Body tokens report the place of the name they replaced, so errors point at the
                // use, not at the #define.
                b.file = t.file;
                b.line = t.line;
                b.depth = t.depth + 1;
                pending_.push_front(std::move(b));
            }
        }
    }

    const Token& Peek() {
        // A one-token lookahead taken through Take; Putback may stack more tokens on it.
        if (lookahead_.empty()) lookahead_.push_back(Take());
        return lookahead_.back();
    }

    // lookahead_ is a stack, so the last token put back is the first taken.
    void Putback(Token t) { lookahead_.push_back(std::move(t)); }

    bool PeekPunct(std::string_view p) {
        const Token& t = Peek();
        return t.kind == Token::Punct && t.text == p;
    }

    bool PeekKeyword(std::string_view k) {
        const Token& t = Peek();
        return t.kind == Token::Name && EqualKeyword(t.text, k);
    }

    void ExpectPunct(std::string_view p) {
        const Token t = Take();
        if (t.kind != Token::Punct || t.text != p) Fail(t, "expected '" + std::string(p) + "'" + Found(t));
    }

    static std::string Found(const Token& t) {
        switch (t.kind) {
        case Token::End: return " at the end of the script";
        case Token::Name: return ", found '" + t.text + "'";
        case Token::Number: return ", found " + std::to_string(t.number);
        case Token::String: return ", found a string";
        case Token::Punct: return ", found '" + t.text + "'";
        }
        return {};
    }

    bool SkipComma() {
        // Consumes a comma only when one is next, for the places where commas are optional.
        if (!PeekPunct(",")) return false;
        Take();
        return true;
    }

    // ---- expressions ----

    std::int64_t Expression() { return LogicalOr(0); }

    std::int64_t LogicalOr(int depth) {
        std::int64_t v = LogicalAnd(depth);
        while (PeekPunct("||")) {
            Take();
            const std::int64_t r = LogicalAnd(depth);
            v = (v != 0 || r != 0) ? 1 : 0;
        }
        return v;
    }

    std::int64_t LogicalAnd(int depth) {
        std::int64_t v = Equality(depth);
        while (PeekPunct("&&")) {
            Take();
            const std::int64_t r = Equality(depth);
            v = (v != 0 && r != 0) ? 1 : 0;
        }
        return v;
    }

    std::int64_t Equality(int depth) {
        std::int64_t v = BitOr(depth);
        for (;;) {
            // Equality and relational operators share one level, read left to right, and each
            // gives 0 or 1.
            if (PeekPunct("==")) {
                Take();
                v = v == BitOr(depth) ? 1 : 0;
            } else if (PeekPunct("!=")) {
                Take();
                v = v != BitOr(depth) ? 1 : 0;
            } else if (PeekPunct("<") || PeekPunct(">") || PeekPunct("<=") || PeekPunct(">=")) {
                const std::string op = Take().text;
                const std::int64_t r = BitOr(depth);
                v = op == "<" ? v < r : op == ">" ? v > r : op == "<=" ? v <= r : v >= r;
            } else {
                return v;
            }
        }
    }

    std::int64_t BitOr(int depth) {
        std::int64_t v = Additive(depth);
        // |, & and ^ share one level, read left to right, unlike C: "1 | 2 & 0" is (1 | 2) & 0,
        // which is 0.
        while (PeekPunct("|") || PeekPunct("&") || PeekPunct("^")) {
            const std::string op = Take().text;
            const std::int64_t r = Additive(depth);
            v = op == "|" ? (v | r) : op == "&" ? (v & r) : (v ^ r);
        }
        return v;
    }

    std::int64_t Additive(int depth) {
        std::int64_t v = Multiplicative(depth);
        while (PeekPunct("+") || PeekPunct("-")) {
            const bool plus = Take().text == "+";
            const std::int64_t r = Multiplicative(depth);
            // Sums are wrapped to 32 bits after each step.
            v = Clamp(plus ? v + r : v - r);
        }
        return v;
    }

    std::int64_t Multiplicative(int depth) {
        std::int64_t v = Unary(depth);
        // Shifts share the level of *, / and %: "1 << 2 * 3" is (1 << 2) * 3, which is 12.
        while (PeekPunct("*") || PeekPunct("/") || PeekPunct("%") || PeekPunct("<<") || PeekPunct(">>")) {
            const Token op = Take();
            const std::int64_t r = Unary(depth);
            // Division by zero fails and shifts are limited to 0 through 31; products and left
            // shifts are wrapped to 32 bits.
            if ((op.text == "/" || op.text == "%") && r == 0) Fail(op, "division by zero");
            if ((op.text == "<<" || op.text == ">>") && (r < 0 || r > 31)) Fail(op, "shift out of range");
            if (op.text == "*") v = Clamp(v * r);
            else if (op.text == "/") v /= r;
            else if (op.text == "%") v %= r;
            else if (op.text == "<<") v = Clamp(v << r);
            else v >>= r;
        }
        return v;
    }

    // Values stay within 32 bits, so that no operation overflows.
    std::int64_t Clamp(std::int64_t v) {
        // Keeps the low 32 bits and reads them as signed: 1 << 31 gives -2147483648 and 0xFFFFFFFF
        // + 0 gives -1.
        return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF)));
    }

    std::int64_t Unary(int depth) {
        // Only unary operators and parentheses raise depth, so long chains of binary operators do
        // not count here.
        if (depth > kMaxExpressionDepth) Fail(Peek(), "expression nested too deeply");
        Token t = Take();
        if (t.kind == Token::Number) return t.number;
        if (t.kind == Token::Punct) {
            if (t.text == "-") return Clamp(-Unary(depth + 1));
            if (t.text == "+") return Unary(depth + 1);
            if (t.text == "~") return Clamp(~Unary(depth + 1));
            // ! gives 0 or 1.
            if (t.text == "!") return Unary(depth + 1) == 0 ? 1 : 0;
            if (t.text == "(") {
                const std::int64_t v = LogicalOr(depth + 1);
                ExpectPunct(")");
                return v;
            }
        }
        // A name reaching here is no macro, since Take expanded those; virtual keys are tried
        // before built-in names.
        if (t.kind == Token::Name) {
            const auto vk = VirtualKeys().find(t.text);
            if (vk != VirtualKeys().end()) return vk->second;
            const auto builtIn = BuiltInNames().find(t.text);
            if (builtIn != BuiltInNames().end()) return builtIn->second;
            // In #if an unknown name is 0; elsewhere it fails.
            if (inCondition_) return 0;  // as the preprocessor takes an unknown name
            Fail(t, "'" + t.text + "' is not a number nor a #defined name");
        }
        Fail(t, "expected a number" + Found(t));
    }

    static UINT Word(std::int64_t v, const Token& at, const char* what, std::int64_t low = 0) {
        // low is 0 by default and 1 for resource numbers. Example: 70000 fails with "... 70000 is
        // out of range".
        if (v < low || v > 0xFFFF) Fail(at, std::string(what) + " " + std::to_string(v) + " is out of range");
        return static_cast<UINT>(v);
    }

    UINT WordExpression(const char* what, std::int64_t low = 0) {
        const Token at = Peek();
        return Word(Expression(), at, what, low);
    }

    std::string TakeString(const char* what) {
        Token t = Take();
        if (t.kind != Token::String) Fail(t, std::string("expected ") + what + Found(t));
        // Adjacent strings join, as in C.
        while (Peek().kind == Token::String) t.text += Take().text;
        return t.text;
    }

    std::u16string Text(const Token& at, const std::string& utf8) {
        std::u16string out;
        // Invalid UTF-8 fails at the string's place.
        if (!Utf8ToUtf16Strict(utf8, out)) Fail(at, "text is not valid UTF-8");
        return out;
    }

    // Memory flags and optional statements between the type and BEGIN.
    void SkipOptions() {
        // Memory flags are consumed and ignored; CHARACTERISTICS, VERSION and LANGUAGE take their
        // expressions, whose values are not used.
        static constexpr std::string_view kFlags[] = {"DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE",
                                                      "FIXED",       "PURE",    "IMPURE",     "SHARED",
                                                      "NONSHARED"};
        for (;;) {
            const Token& t = Peek();
            if (t.kind != Token::Name) return;
            bool flag = false;
            for (std::string_view f : kFlags) flag = flag || EqualKeyword(t.text, f);
            if (flag) {
                Take();
                continue;
            }
            if (EqualKeyword(t.text, "CHARACTERISTICS") || EqualKeyword(t.text, "VERSION")) {
                Take();
                Expression();
                continue;
            }
            if (EqualKeyword(t.text, "LANGUAGE")) {
                Take();
                Expression();
                ExpectPunct(",");
                Expression();
                continue;
            }
            return;
        }
    }

    void Begin() {
        SkipOptions();
        const Token t = Take();
        // BEGIN and '{' are interchangeable, as are END and '}'.
        if ((t.kind == Token::Punct && t.text == "{") || (t.kind == Token::Name && EqualKeyword(t.text, "BEGIN")))
            return;
        Fail(t, "expected BEGIN or '{'" + Found(t));
    }

    bool AtBlockEnd() {
        const Token& t = Peek();
        // A block still open at the end of the script fails here, so a missing END reports the
        // script's end. The closing token is only peeked; each caller takes it itself.
        if (t.kind == Token::End) Fail(t, "END or '}' missing");
        return (t.kind == Token::Punct && t.text == "}") || (t.kind == Token::Name && EqualKeyword(t.text, "END"));
    }

    template <class Map, class Key>
    void CheckNew(const Map& map, const Key& key, const Token& at, const std::string& what) {
        // out_ is shared by every script parsed into the same set, so the same number defined in
        // two such scripts fails too.
        if (map.count(key)) Fail(at, what + " is defined twice");
    }

    // ---- statements ----

    void ParseStringTable() {
        // The comma between a string's number and its text may be left out.
        Begin();
        while (!AtBlockEnd()) {
            const Token at = Peek();
            const UINT id = WordExpression("string number");
            SkipComma();
            const Token textAt = Peek();
            const std::u16string text = Text(textAt, TakeString("the string's text"));
            CheckNew(out_.strings, id, at, "string " + std::to_string(id));
            out_.strings.emplace(id, text);
        }
        // Consumes the END of the table.
        Take();
    }

    void ParseMenu(UINT id, const Token& at) {
        MenuResource menu;
        menu.id = id;
        Begin();
        ParseMenuItems(menu.items, 1);
        // The empty check runs after the items are parsed, so an error inside an item is reported
        // first.
        if (menu.items.empty()) Fail(at, "menu " + std::to_string(id) + " has no entries");
        CheckNew(out_.menus, id, at, "menu " + std::to_string(id));
        out_.menus.emplace(id, std::move(menu));
    }

    void ParseMenuItems(std::vector<MenuItem>& items, int depth) {
        if (depth > kMaxMenuDepth) Fail(Peek(), "popups nested too deeply");
        while (!AtBlockEnd()) {
            const Token kind = Take();
            if (kind.kind == Token::Name && EqualKeyword(kind.text, "MENUITEM")) {
                MenuItem item;
                // MENUITEM SEPARATOR has no text, command or options.
                if (PeekKeyword("SEPARATOR")) {
                    Take();
                    item.separator = true;
                } else {
                    const Token textAt = Peek();
                    item.text = Text(textAt, TakeString("the entry's text"));
                    ExpectPunct(",");
                    item.command = WordExpression("command");
                    MenuOptions(item);
                }
                items.push_back(std::move(item));
            } else if (kind.kind == Token::Name && EqualKeyword(kind.text, "POPUP")) {
                MenuItem item;
                const Token textAt = Peek();
                item.text = Text(textAt, TakeString("the popup's text"));
                MenuOptions(item);
                Begin();
                ParseMenuItems(item.popup, depth + 1);
                // An empty popup fails, named by its text.
                if (item.popup.empty()) Fail(kind, "popup \"" + Utf16ToUtf8(item.text) + "\" has no entries");
                items.push_back(std::move(item));
            } else {
                Fail(kind, "expected MENUITEM or POPUP" + Found(kind));
            }
        }
        // Consumes the END of this level.
        Take();
    }

    void MenuOptions(MenuItem& item) {
        for (;;) {
            // Options may be separated by commas or not; a comma must be followed by an option.
            const bool comma = SkipComma();
            const Token& t = Peek();
            // Stops at any non-name token or at one of the four block keywords, which begin the
            // next entry or end the block.
            if (t.kind != Token::Name || IsMenuKeyword(t.text)) {
                if (comma) Fail(t, "expected a menu option" + Found(t));
                return;
            }
            const Token o = Take();
            if (EqualKeyword(o.text, "GRAYED") || EqualKeyword(o.text, "INACTIVE"))
                item.grayed = true;
            else if (EqualKeyword(o.text, "CHECKED"))
                item.checked = true;
            else if (EqualKeyword(o.text, "MENUBREAK") || EqualKeyword(o.text, "MENUBARBREAK") ||
                     EqualKeyword(o.text, "HELP"))
                ;  // layout hints with no meaning here
            else
                Fail(o, "unknown menu option '" + o.text + "'");
        }
    }

    static bool IsMenuKeyword(const std::string& s) {
        return EqualKeyword(s, "MENUITEM") || EqualKeyword(s, "POPUP") || EqualKeyword(s, "END") ||
               EqualKeyword(s, "BEGIN");
    }

    void ParseAccelerators(UINT id, const Token& at) {
        AcceleratorResource table;
        table.id = id;
        Begin();
        while (!AtBlockEnd()) {
            const Token keyAt = Peek();
            AcceleratorEntry e;
            e.flags = 0;
            std::string keyText;
            bool isString = false;
            std::int64_t keyValue = 0;
            // The key is a string or an expression.
            if (keyAt.kind == Token::String) {
                keyText = TakeString("a key");
                isString = true;
            } else {
                keyValue = Expression();
            }
            ExpectPunct(",");
            e.command = WordExpression("command");
            bool ascii = false;
            // Options follow the command, with or without commas.
            while (SkipComma() || IsAcceleratorOption(Peek())) {
                const Token o = Take();
                if (o.kind != Token::Name) Fail(o, "expected an accelerator option" + Found(o));
                if (EqualKeyword(o.text, "VIRTKEY")) e.flags |= FVIRTKEY;
                else if (EqualKeyword(o.text, "ASCII")) ascii = true;
                else if (EqualKeyword(o.text, "SHIFT")) e.flags |= FSHIFT;
                else if (EqualKeyword(o.text, "CONTROL")) e.flags |= FCONTROL;
                else if (EqualKeyword(o.text, "ALT")) e.flags |= FALT;
                else if (EqualKeyword(o.text, "NOINVERT")) ;
                else Fail(o, "unknown accelerator option '" + o.text + "'");
            }
            const bool virtualKey = (e.flags & FVIRTKEY) != 0;
            // VIRTKEY and ASCII cannot both be given.
            if (virtualKey && ascii) Fail(keyAt, "an accelerator is VIRTKEY or ASCII, not both");
            if (isString) {
                // "^X" is a control character: the uppercased letter minus '@', so "^C" is 3; the
                // range '@' to '_' gives 0 to 31. It cannot be a VIRTKEY.
                if (keyText.size() == 2 && keyText[0] == '^') {
                    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(keyText[1])));
                    if (virtualKey || c < '@' || c > '_') Fail(keyAt, "bad control key \"" + keyText + "\"");
                    e.key = static_cast<WORD>(c - '@');
                } else if (keyText.size() == 1 && static_cast<unsigned char>(keyText[0]) < 0x80) {
                    char c = keyText[0];
                    if (virtualKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    e.key = static_cast<WORD>(static_cast<unsigned char>(c));
                } else {
                    Fail(keyAt, "a key is one character or \"^X\"");
                }
            } else {
                // A numeric key runs from 1 to 65535.
                e.key = static_cast<WORD>(Word(keyValue, keyAt, "key", 1));
            }
            table.entries.push_back(e);
        }
        Take();
        CheckNew(out_.accelerators, id, at, "accelerator table " + std::to_string(id));
        out_.accelerators.emplace(id, std::move(table));
    }

    static bool IsAcceleratorOption(const Token& t) {
        if (t.kind != Token::Name) return false;
        for (std::string_view k : {"VIRTKEY", "ASCII", "SHIFT", "CONTROL", "ALT", "NOINVERT"})
            if (EqualKeyword(t.text, k)) return true;
        return false;
    }

    void ParseToolbar(UINT id, const Token& at) {
        ToolbarResource bar;
        bar.id = id;
        // The button size is in pixels, each side 1 to 65535.
        bar.buttonWidth = static_cast<int>(WordExpression("button width", 1));
        ExpectPunct(",");
        bar.buttonHeight = static_cast<int>(WordExpression("button height", 1));
        Begin();
        while (!AtBlockEnd()) {
            const Token t = Take();
            if (t.kind == Token::Name && EqualKeyword(t.text, "BUTTON")) {
                // Commands start at 1, since 0 stands for a separator in the button list.
                bar.buttons.push_back(WordExpression("command", 1));
            } else if (t.kind == Token::Name && EqualKeyword(t.text, "SEPARATOR")) {
                bar.buttons.push_back(0);
            } else {
                Fail(t, "expected BUTTON or SEPARATOR" + Found(t));
            }
        }
        Take();
        CheckNew(out_.toolbars, id, at, "toolbar " + std::to_string(id));
        out_.toolbars.emplace(id, std::move(bar));
    }

    void ParseBitmap(UINT id, const Token& at) { ParseImage(id, at, ImageKind::Bitmap); }
    void ParseIcon(UINT id, const Token& at) { ParseImage(id, at, ImageKind::Icon); }

    void ParseImage(UINT id, const Token& at, ImageKind kind) {
        SkipOptions();
        const Token fileAt = Peek();
        const std::string file = NormaliseFileName(TakeString("the image's file name"));
        ImageResource image;
        image.id = id;
        image.kind = kind;
        // The image bytes come only from the reader.
        if (!readFile_ || !readFile_(file, &image.bytes)) Fail(fileAt, "cannot find the image file '" + file + "'");
        const auto& b = image.bytes;
        // Formats are told by their first bytes: "BM" for BMP, 0 0 1 0 for ICO, 0x89 "PNG" for
        // PNG. Bitmaps take BMP or PNG, icons ICO or PNG.
        const bool bmp = b.size() >= 14 && b[0] == 'B' && b[1] == 'M';
        const bool ico = b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0;
        const bool png = b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
        if (kind == ImageKind::Bitmap ? !(bmp || png) : !(ico || png))
            Fail(fileAt, "'" + file + (kind == ImageKind::Bitmap ? "' is not a BMP or PNG image" : "' is not an ICO or PNG image"));
        const char* what = kind == ImageKind::Bitmap ? "bitmap " : "icon ";
        const std::pair<int, UINT> key{static_cast<int>(kind), id};
        // Bitmaps and icons are checked for duplicates separately, by kind and number.
        CheckNew(out_.images, key, at, what + std::to_string(id));
        out_.images.emplace(key, std::move(image));
    }


    // ---- dialog templates ----

    void ParseDialog(UINT id, const Token& at) { ParseDialogTemplate(id, at, false); }
    void ParseDialogEx(UINT id, const Token& at) { ParseDialogTemplate(id, at, true); }

    // A coordinate or size in dialog units.
    int Unit(const char* what) {
        // Dialog units must fit in 16 signed bits, -32768 to 32767.
        const Token at = Peek();
        const std::int64_t v = Expression();
        if (v < -32768 || v > 32767) Fail(at, std::string(what) + " " + std::to_string(v) + " is out of range");
        return static_cast<int>(v);
    }

    // A style: names joined by '|', "NOT name" removes bits (from the
    // statement's own default bits too).
    DWORD Style(DWORD style) {
        for (;;) {
            bool remove = false;
            if (PeekKeyword("NOT")) {
                Take();
                remove = true;
            }
            // Each item is read at the Additive level, so a '|' ends it and joins the next item
            // instead of being an OR inside it; the value is cut to 32 bits.
            const auto v = static_cast<DWORD>(static_cast<std::uint32_t>(Additive(0) & 0xFFFFFFFF));
            style = remove ? (style & ~v) : (style | v);
            if (!PeekPunct("|")) return style;
            Take();
        }
    }

    void ParseDialogTemplate(UINT id, const Token& at, bool extended) {
        DialogResource d;
        d.id = id;
        // Memory flags may stand between the type and the coordinates.
        SkipOptions();
        d.x = Unit("x");
        ExpectPunct(",");
        d.y = Unit("y");
        ExpectPunct(",");
        d.cx = Unit("width");
        ExpectPunct(",");
        d.cy = Unit("height");
        // Negative sizes fail; negative positions are allowed.
        if (d.cx < 0 || d.cy < 0) Fail(at, "a dialog's size cannot be negative");
        // DIALOGEX takes an optional help id after the size; its value is not used.
        if (extended && SkipComma()) Expression();  // help id
        bool styled = false;
        bool captioned = false;
        for (;;) {
            const Token& t = Peek();
            // The statements end at any token that is not a name, such as '{'.
            if (t.kind != Token::Name) break;
            if (EqualKeyword(t.text, "STYLE")) {
                Take();
                d.style = Style(0);
                styled = true;
            } else if (EqualKeyword(t.text, "EXSTYLE")) {
                Take();
                d.exStyle = Style(0);
            } else if (EqualKeyword(t.text, "CAPTION")) {
                Take();
                const Token textAt = Peek();
                d.caption = Text(textAt, TakeString("the caption"));
                captioned = true;
            } else if (EqualKeyword(t.text, "FONT")) {
                Take();
                const Token sizeAt = Peek();
                const std::int64_t size = Expression();
                // Font sizes run from 1 to 72 points.
                if (size < 1 || size > 72) Fail(sizeAt, "font size " + std::to_string(size) + " is out of range");
                d.fontPointSize = static_cast<int>(size);
                ExpectPunct(",");
                const Token nameAt = Peek();
                d.fontName = Text(nameAt, TakeString("the font's name"));
                if (d.fontName.empty()) Fail(nameAt, "the font needs a name");
                // Only DIALOGEX takes weight, italic and character set after the name; the
                // character set is read and ignored.
                if (extended && SkipComma()) {
                    d.fontWeight = static_cast<int>(Expression());
                    if (SkipComma()) d.fontItalic = Expression() != 0;
                    if (SkipComma()) Expression();  // character set
                }
            } else if (EqualKeyword(t.text, "MENU") || EqualKeyword(t.text, "CLASS")) {
                const Token k = Take();
                Fail(k, "dialog templates here take no " + k.text);
            } else if (EqualKeyword(t.text, "BEGIN") || IsOption(t)) {
                break;
            } else {
                Fail(t, "unknown dialog statement '" + t.text + "'");
            }
        }
        // STYLE replaces the default style as a whole; CAPTION and FONT then add WS_CAPTION and
        // DS_SETFONT whether or not STYLE named them.
        if (!styled) d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        if (captioned) d.style |= WS_CAPTION;
        if (!d.fontName.empty()) d.style |= DS_SETFONT;
        Begin();
        while (!AtBlockEnd()) d.controls.push_back(ParseControl());
        Take();
        CheckNew(out_.dialogs, id, at, "dialog " + std::to_string(id));
        out_.dialogs.emplace(id, std::move(d));
    }

    static bool IsOption(const Token& t) {
        for (std::string_view k : {"DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE",
                                   "SHARED", "NONSHARED", "CHARACTERISTICS", "VERSION", "LANGUAGE"})
            if (EqualKeyword(t.text, k)) return true;
        return false;
    }

    // A shorthand control statement: its window class, the style bits it implies, and whether it
    // starts with a text.
    struct ControlKeyword {
        std::string_view keyword;
        const char16_t* className;
        DWORD style;    // the bits the keyword implies
        bool hasText;   // the statement starts with the text
    };

    static const std::vector<ControlKeyword>& ControlKeywords() {
        static const std::vector<ControlKeyword> keywords = {
            {"LTEXT", u"Static", SS_LEFT | WS_GROUP, true},
            {"RTEXT", u"Static", SS_RIGHT | WS_GROUP, true},
            {"CTEXT", u"Static", SS_CENTER | WS_GROUP, true},
            {"ICON", u"Static", SS_ICON, true},
            {"PUSHBUTTON", u"Button", BS_PUSHBUTTON | WS_TABSTOP, true},
            {"DEFPUSHBUTTON", u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
            {"PUSHBOX", u"Button", BS_PUSHBOX | WS_TABSTOP, true},
            {"CHECKBOX", u"Button", BS_CHECKBOX | WS_TABSTOP, true},
            {"AUTOCHECKBOX", u"Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
            {"STATE3", u"Button", BS_3STATE | WS_TABSTOP, true},
            {"AUTO3STATE", u"Button", BS_AUTO3STATE | WS_TABSTOP, true},
            {"RADIOBUTTON", u"Button", BS_RADIOBUTTON | WS_TABSTOP, true},
            {"AUTORADIOBUTTON", u"Button", BS_AUTORADIOBUTTON | WS_TABSTOP, true},
            {"GROUPBOX", u"Button", BS_GROUPBOX, true},
            {"EDITTEXT", u"Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
            {"COMBOBOX", u"ComboBox", CBS_SIMPLE | WS_TABSTOP, false},
            {"LISTBOX", u"ListBox", LBS_NOTIFY | WS_BORDER, false},
        };
        return keywords;
    }

    // The id of a control: -1 (IDC_STATIC) up to 65535.
    int ControlId() {
        // -1 is IDC_STATIC; anything outside -1 to 65535 fails.
        const Token at = Peek();
        const std::int64_t v = Expression();
        if (v < -1 || v > 0xFFFF) Fail(at, "control id " + std::to_string(v) + " is out of range");
        return static_cast<int>(v);
    }

    // A text, or for an ICON a resource number.
    std::u16string ControlText() {
        const Token at = Peek();
        if (at.kind == Token::String) return Text(at, TakeString("the control's text"));
        // A text that is no string, as an icon's resource number, is read and dropped, leaving the
        // text empty.
        Expression();
        return {};
    }

    void ControlRect(DialogControl& c) {
        c.x = Unit("x");
        ExpectPunct(",");
        c.y = Unit("y");
        ExpectPunct(",");
        c.cx = Unit("width");
        ExpectPunct(",");
        c.cy = Unit("height");
        // A negative size fails, reported at the token after the rectangle.
        if (c.cx < 0 || c.cy < 0) Fail(Peek(), "a control's size cannot be negative");
    }

    DialogControl ParseControl() {
        const Token k = Take();
        if (k.kind != Token::Name) Fail(k, "expected a control statement" + Found(k));
        DialogControl c;
        // The generic form is text, id, class, style, rectangle and an optional extended style.
        if (EqualKeyword(k.text, "CONTROL")) {
            c.text = ControlText();
            ExpectPunct(",");
            c.id = ControlId();
            ExpectPunct(",");
            const Token classAt = Peek();
            if (classAt.kind == Token::String) {
                c.className = Text(classAt, TakeString("the window class"));
            } else if (classAt.kind == Token::Name) {
                // A class written without quotes is stored as the name's own text, in the case it
                // was written.
                c.className = Text(classAt, Take().text);  // BUTTON, EDIT, ... written without quotes
            } else {
                Fail(classAt, "expected the control's window class" + Found(classAt));
            }
            if (c.className.empty()) Fail(classAt, "the window class is empty");
            ExpectPunct(",");
            // The style list starts from WS_CHILD | WS_VISIBLE, so "NOT WS_VISIBLE" makes a hidden
            // control.
            c.style = Style(WS_CHILD | WS_VISIBLE);
            ExpectPunct(",");
            ControlRect(c);
            if (SkipComma()) c.exStyle = Style(0);
            return c;
        }
        for (const ControlKeyword& kw : ControlKeywords()) {
            if (!EqualKeyword(k.text, kw.keyword)) continue;
            c.className = kw.className;
            // Only the statements marked hasText begin with a text and a comma.
            if (kw.hasText) {
                c.text = ControlText();
                ExpectPunct(",");
            }
            c.id = ControlId();
            ExpectPunct(",");
            ControlRect(c);
            // The implied bits are set first; a style list after a comma is added to them, and NOT
            // may clear them. Example: "EDITTEXT 100, 10, 10, 50, 12, ES_NUMBER" gives an Edit
            // with WS_CHILD, WS_VISIBLE, ES_LEFT, WS_BORDER, WS_TABSTOP and ES_NUMBER.
            c.style = WS_CHILD | WS_VISIBLE | kw.style;
            if (SkipComma()) c.style = Style(c.style);
            if (SkipComma()) c.exStyle = Style(0);
            return c;
        }
        Fail(k, "unknown control statement '" + k.text + "'");
    }

    // A reference to the caller's reader, which must outlive the parse.
    const ResourceFileReader& readFile_;
    ResourceSet& out_;
    std::deque<std::string> texts_;
    std::deque<std::string> names_;
    std::vector<Frame> frames_;
    std::map<std::string, Macro> macros_;
    std::set<std::string> functionMacros_;
    // Tokens waiting ahead of the files: expanded macro bodies, or an #if line while it is
    // evaluated.
    std::deque<Token> pending_;
    std::vector<Token> lookahead_;
    // Counts against kMaxExpandedTokens over the whole parse.
    std::size_t expanded_ = 0;
    bool inCondition_ = false;
    int lastLine_ = 0;
};

std::string ParseInto(const std::string& scriptName, const std::string& text, const ResourceFileReader& readFile,
                      ResourceSet& out) {
    try {
        Parser parser(scriptName, text, readFile, out);
        parser.Run();
        // An empty string means success.
        return {};
    } catch (const ParseError& e) {
        // Statements parsed before the error are already in out, so a failed parse can leave it
        // partly filled.
        return e.message;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as an error instead of ending the process here.
        return scriptName + ": out of memory";
    }
}

// ---- the resources of the process ----

struct Script {
    std::string name;
    std::string text;
    // Framework scripts fill the framework set, which is searched after the program's.
    bool framework = false;
    // Each script is parsed once, at the first lookup after it was registered.
    bool parsed = false;
};

struct Registry {
    std::mutex lock;
    std::deque<Script> scripts;
    // Keyed by script name and normalised file name, so a script sees only the files registered
    // under its own name.
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> files;
    ResourceSet program;
    ResourceSet framework;
    // Set by AddScript, cleared once every registered script has been parsed.
    bool pending = false;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static destructor that may look up
    return *registry;
}

ResourceFileReader RegisteredFiles(Registry& r, const std::string& scriptName) {
    // Reads r.files without locking; it is used only inside ParsePending, which runs with the lock
    // held. The bytes are copied out to the caller.
    return [&r, scriptName](const std::string& file, std::vector<std::uint8_t>* bytes) {
        const auto it = r.files.find({scriptName, file});
        if (it == r.files.end()) return false;
        *bytes = it->second;
        return true;
    };
}

// Parses what was registered since the last lookup; call with the lock held.
void ParsePending(Registry& r) {
    // Nothing registered since the last parse means nothing to do.
    if (!r.pending) return;
    // Scripts are parsed in registration order; a number defined again in a later script of the
    // same set makes that script fail.
    for (Script& s : r.scripts) {
        if (s.parsed) continue;
        // Marked before parsing, so each script is parsed at most once.
        s.parsed = true;
        const std::string error =
            ParseInto(s.name, s.text, RegisteredFiles(r, s.name), s.framework ? r.framework : r.program);
        if (!error.empty()) {
            // A broken registered script ends the process after its message is written to stderr.
            std::fprintf(stderr, "resources: %s\n", error.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
    r.pending = false;
}

void AddScript(const char* scriptName, const char* text, std::size_t size, bool framework) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    Script s;
    // A null name becomes an empty name, and a null text an empty script.
    s.name = scriptName ? scriptName : "";
    // Exactly size bytes are copied, so the text need not end with a NUL.
    if (text) s.text.assign(text, size);
    s.framework = framework;
    r.scripts.push_back(std::move(s));
    // Parsing waits for the next lookup.
    r.pending = true;
}

void AddFile(const char* scriptName, const char* fileName, const std::uint8_t* bytes, std::size_t size) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::uint8_t> data;
    if (bytes) data.assign(bytes, bytes + size);
    // Registering the same script and file again replaces the bytes; the name is normalised so
    // includes written with either slash find it.
    r.files[{scriptName ? scriptName : "", NormaliseFileName(fileName ? fileName : "")}] = std::move(data);
}

template <class Map, class Key>
const typename Map::mapped_type* Find(Map ResourceSet::*member, const Key& key) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Parses anything newly registered, under the lock, before searching.
    ParsePending(r);
    // The program's set is searched first, so a program resource hides a framework one with the
    // same number.
    for (ResourceSet* set : {&r.program, &r.framework}) {
        const Map& map = set->*member;
        const auto it = map.find(key);
        // The pointer is into a std::map node, which stays in place as later scripts add entries,
        // so it remains valid after the lock is released.
        if (it != map.end()) return &it->second;
    }
    return nullptr;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
    std::error_code ec;
    // Only regular files are read; a missing path or a folder gives false.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    // Files over 16 MiB are refused, as PushFile would refuse them.
    if (ec || size > kMaxFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
    // A short read fails.
    return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

const MenuResource* FindMenuResource(UINT id) {
    return Find(&ResourceSet::menus, id);
}

const AcceleratorResource* FindAcceleratorResource(UINT id) {
    return Find(&ResourceSet::accelerators, id);
}

const ToolbarResource* FindToolbarResource(UINT id) {
    return Find(&ResourceSet::toolbars, id);
}

const ImageResource* FindImageResource(ImageKind kind, UINT id) {
    return Find(&ResourceSet::images, std::pair<int, UINT>{static_cast<int>(kind), id});
}

const DialogResource* FindDialogResource(UINT id) {
    return Find(&ResourceSet::dialogs, id);
}

bool LoadStringResource(UINT id, std::u16string* text) {
    const std::u16string* found = Find(&ResourceSet::strings, id);
    if (!found) return false;
    // text may be null to only test whether the string exists.
    if (text) *text = *found;
    return true;
}

std::u16string LoadStringResource(UINT id) {
    std::u16string text;
    // A missing string gives an empty text, the same as an empty string would.
    LoadStringResource(id, &text);
    return text;
}

void RegisterResourceScript(const char* scriptName, const char* text, std::size_t size) {
    // Program scripts are searched before framework scripts.
    AddScript(scriptName, text, size, false);
}

void RegisterResourceFile(const char* scriptName, const char* fileName, const std::uint8_t* bytes,
                          std::size_t size) {
    AddFile(scriptName, fileName, bytes, size);
}

void RegisterFrameworkResourceScript(const char* scriptName, const char* text, std::size_t size) {
    AddScript(scriptName, text, size, true);
}

void RegisterFrameworkResourceFile(const char* scriptName, const char* fileName, const std::uint8_t* bytes,
                                   std::size_t size) {
    // Framework files go into the same table as program files, keyed only by script name.
    AddFile(scriptName, fileName, bytes, size);
}

std::string CheckResourceScript(const std::string& scriptName, const std::string& text,
                                const ResourceFileReader& readFile) {
    // Parses into a scratch set, so nothing is registered and duplicates are checked only within
    // this script and its includes. The result is empty on success, else the error message.
    ResourceSet scratch;
    return ParseInto(scriptName, text, readFile, scratch);
}

std::string CheckResourceScript(const std::string& scriptName, const std::string& text) {
    // The files registered for a script of that name, copied so that the
    // parse runs without the lock.
    std::map<std::string, std::vector<std::uint8_t>> files;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Only the files registered under this script's name are copied.
        for (const auto& [key, bytes] : r.files)
            if (key.first == scriptName) files[key.second] = bytes;
    }
    return CheckResourceScript(scriptName, text, [&files](const std::string& file, std::vector<std::uint8_t>* bytes) {
        const auto it = files.find(file);
        if (it == files.end()) return false;
        *bytes = it->second;
        return true;
    });
}

std::string CheckResourceScriptFile(const std::string& path, const std::vector<std::string>& searchFolders) {
    std::vector<std::uint8_t> script;
    // A script that cannot be read, or is over 16 MiB, gives this message.
    if (!ReadWholeFile(path, &script)) return path + ": cannot read the script";
    // Includes and images are searched first beside the script, then in searchFolders in their
    // order; the first folder that has the file wins.
    std::vector<std::filesystem::path> folders{std::filesystem::path(path).parent_path()};
    for (const std::string& f : searchFolders) folders.emplace_back(f);
    return CheckResourceScript(path, std::string(script.begin(), script.end()),
                               [&folders](const std::string& file, std::vector<std::uint8_t>* bytes) {
                                   for (const auto& folder : folders)
                                       if (ReadWholeFile(folder / file, bytes)) return true;
                                   return false;
                               });
}

}  // namespace ui
