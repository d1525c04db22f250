/*
 * Supplies the prompts the program shows: message boxes, file dialogs and folder pickers. Calls go
 * through Prompts(), which returns an installed service or else a Qt implementation that writes to
 * standard error or gives a default answer when no widget application exists. ScriptedPrompts
 * installs itself for its lifetime and answers from queues. The Windows-style entry points here
 * are built on the same service: MessageBoxW through a handler set at load, SHBrowseForFolderW
 * with its tagged item list, CFileDialog and AfxMessageBox. Filter strings and default extensions
 * are parsed by shared helpers.
 */
#include "platform/ui/prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "platform/com/taskmem.h"
#include "platform/ui/hwnd.h"
#include "platform/ui/resources.h"
#include "platform/win/text.h"

namespace ui {
namespace {

QString ToQ(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string FromQ(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// Widgets need a QApplication; a plain QCoreApplication or no application at all means no dialog
// can be shown.
bool HaveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Without an owner handle the dialog is parented to whichever window is active, which may be none.
QWidget* OwnerWidget(HWND owner) {
    return owner ? WidgetFromHandle(owner) : QApplication::activeWindow();
}

// The buttons of each MB_ set, in Windows order.
std::vector<int> ButtonsOf(UINT type) {
    // Unknown types, MB_OK among them, get a single OK button.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
    }
}

QAbstractButton* AddButton(QMessageBox& box, int id) {
    switch (id) {
    case IDOK: return box.addButton(QMessageBox::Ok);
    case IDCANCEL: return box.addButton(QMessageBox::Cancel);
    case IDABORT: return box.addButton(QMessageBox::Abort);
    case IDRETRY: return box.addButton(QMessageBox::Retry);
    case IDIGNORE: return box.addButton(QMessageBox::Ignore);
    case IDYES: return box.addButton(QMessageBox::Yes);
    case IDNO: return box.addButton(QMessageBox::No);
    // Qt has no standard Try Again or Continue buttons, so they are text buttons with the accept
    // role; the default case covers IDCONTINUE.
    case IDTRYAGAIN: return box.addButton(QObject::tr("&Try Again"), QMessageBox::AcceptRole);
    default: return box.addButton(QObject::tr("&Continue"), QMessageBox::AcceptRole);
    }
}

class QtPrompts final : public PromptService {
public:
    int MessageBox(const MessageBoxRequest& request) override {
        if (!HaveWidgets()) {
            // No window system: the box goes to standard error and takes
            // its default button, as in a program without windows.
            const std::string caption = request.caption.empty() ? "Error" : Utf16ToUtf8(request.caption);
            // The text goes out as UTF-8 after the caption, which is "Error" when empty.
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), Utf16ToUtf8(request.text).c_str());
            std::fflush(stderr);
            return win::DefaultMessageBoxAnswer(request.type);
        }
        QMessageBox box(OwnerWidget(request.owner));
        box.setWindowTitle(ToQ(request.caption.empty() ? std::u16string(u"Error") : request.caption));
        box.setText(ToQ(request.text));
        switch (request.type & MB_ICONMASK) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        const std::vector<int> ids = ButtonsOf(request.type);
        std::vector<QAbstractButton*> buttons;
        for (int id : ids) buttons.push_back(AddButton(box, id));
        // Default index from the MB_DEFBUTTON bits: MB_DEFBUTTON2 (0x100) gives 1, and an index
        // past the set, such as MB_DEFBUTTON3 on MB_YESNO, falls back to the first button.
        std::size_t def = (request.type & MB_DEFMASK) >> 8;
        if (def >= buttons.size()) def = 0;
        if (auto* push = qobject_cast<QPushButton*>(buttons[def])) box.setDefaultButton(push);
        // Escape is Cancel, or OK in a box that has only OK; Windows offers
        // no way out of the other sets but their buttons.
        QAbstractButton* escape = nullptr;
        // Without a Cancel button or a lone button, escape stays null and closing the box returns
        // the type's default answer.
        int escapeId = win::DefaultMessageBoxAnswer(request.type);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == IDCANCEL || ids.size() == 1) {
                escape = buttons[i];
                escapeId = ids[i];
            }
        }
        box.setEscapeButton(escape);
        box.exec();
        // Closing the box by other means leaves none of these buttons clicked, so the escape
        // answer is returned.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return ids[i];
        return escapeId;
    }

    FileDialogAnswer FileDialog(const FileDialogRequest& request) override {
        FileDialogAnswer answer;
        // The read-only answer starts from the caller's flag, so a cancelled or windowless dialog
        // reports it unchanged.
        answer.readOnly = (request.flags & OFN_READONLY) != 0;
        if (!HaveWidgets()) return answer;
        const std::u16string title = !request.title.empty() ? request.title
                                     : request.open         ? std::u16string(u"Open")
                                                            : std::u16string(u"Save As");
        QFileDialog dialog(OwnerWidget(request.owner), ToQ(title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);  // for the read-only box
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Only an open dialog with OFN_FILEMUSTEXIST insists on an existing file; save dialogs
        // accept any name.
        dialog.setFileMode(request.open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                               : QFileDialog::AnyFile);
        if (!request.open && !(request.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const std::vector<FileFilter> filters = ParseFileFilter(request.filter);
        QStringList names;
        for (const FileFilter& f : filters) {
            QString name = ToQ(f.name).trimmed();
            // The name usually shows its patterns already; the dialog reads
            // the patterns from the last parentheses, so they are put anew.
            if (name.endsWith(u')') && name.lastIndexOf(u'(') > 0) name = name.left(name.lastIndexOf(u'(')).trimmed();
            QStringList patterns;
            for (const std::u16string& p : f.patterns) patterns << (p == u"*.*" ? QStringLiteral("*") : ToQ(p));
            names << name + QStringLiteral(" (") + patterns.join(u' ') + u')';
        }
        if (!names.isEmpty()) dialog.setNameFilters(names);
        const std::u16string ext = DefaultExtension(request.defaultExt);
        // DefaultExtension returns a leading dot, which setDefaultSuffix does not take.
        if (!ext.empty()) dialog.setDefaultSuffix(ToQ(ext.substr(1)));
        if (!request.initialName.empty()) {
            const QFileInfo initial(ToQ(request.initialName));
            // A bare name keeps the dialog's current directory; only a path with a slash moves it.
            if (request.initialName.find(u'/') != std::u16string::npos) dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
        QCheckBox* readOnly = nullptr;
        if (!(request.flags & OFN_HIDEREADONLY)) {
            readOnly = new QCheckBox(QObject::tr("Open as &read-only"), &dialog);
            readOnly->setObjectName(QStringLiteral("readOnly"));
            readOnly->setChecked(answer.readOnly);
            // The check box joins the dialog only when its layout is a grid, on a new row spanning
            // all columns; otherwise it is parented but not laid out.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(readOnly, grid->rowCount(), 0, 1, -1);
        }
        // Cancelling, or accepting with nothing selected, returns the starting answer, which is
        // not marked ok.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
        answer.ok = true;
        // ApplyDefaultExtension adds the extension only when the chosen name has none.
        answer.path = ApplyDefaultExtension(FromQ(dialog.selectedFiles().front()), request.defaultExt);
        answer.readOnly = readOnly && readOnly->isChecked();
        const qsizetype index = names.indexOf(dialog.selectedNameFilter());
        // The filter index is 1-based, and 1 when the selected filter is not among the built
        // names.
        answer.filterIndex = index >= 0 ? static_cast<int>(index) + 1 : 1;
        return answer;
    }

    FolderDialogAnswer FolderDialog(const FolderDialogRequest& request) override {
        FolderDialogAnswer answer;
        if (!HaveWidgets()) return answer;
        QFileDialog dialog(OwnerWidget(request.owner), ToQ(request.title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!request.initialFolder.empty()) dialog.setDirectory(ToQ(request.initialFolder));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
        answer.ok = true;
        // cleanPath drops a trailing slash and resolves dot segments in the chosen folder.
        answer.folder = FromQ(QDir::cleanPath(dialog.selectedFiles().front()));
        return answer;
    }
};

QtPrompts& TheQtPrompts() {
    static QtPrompts* service = new QtPrompts;  // lives as long as any caller may ask
    return *service;
}

// The installed service, or null for the Qt one; atomic, so lookups take no lock.
std::atomic<PromptService*> g_service{nullptr};

void RouteMessageBoxes() {
    // The handler calls Prompts() for every box, so a later SetPromptService takes effect without
    // registering again.
    SetMessageBoxHandler([](const MessageBoxRequest& request) { return Prompts().MessageBox(request); });
}

// From the moment platform_ui is loaded, MessageBoxW asks the service.
const bool g_routed = (RouteMessageBoxes(), true);

std::mutex& TitleLock() {
    static std::mutex lock;
    return lock;
}

std::u16string& Title() {
    static std::u16string title = u"TYX";
    return title;
}

void ReportUnexpected(const char* what, const std::u16string& detail) {
    std::fprintf(stderr, "ScriptedPrompts: unexpected %s: %s\n", what, Utf16ToUtf8(detail).c_str());
    std::fflush(stderr);
}

}  // namespace

PromptService& Prompts() {
    PromptService* s = g_service.load();
    return s ? *s : TheQtPrompts();
}

PromptService* SetPromptService(PromptService* service) {
    (void)g_routed;
    RouteMessageBoxes();  // someone may have replaced the handler since
    // Returns the previous service so the caller can restore it; installing null returns to the Qt
    // prompts.
    return g_service.exchange(service);
}

// Installs itself at construction and restores whatever was installed before at destruction, so
// nested instances must be destroyed in reverse order.
ScriptedPrompts::ScriptedPrompts() : previous_(SetPromptService(this)) {}

ScriptedPrompts::~ScriptedPrompts() {
    SetPromptService(previous_);
}

int ScriptedPrompts::MessageBox(const MessageBoxRequest& request) {
    // Every request is recorded, even when no answer is queued.
    messageBoxes_.push_back(request);
    if (messageAnswers_.empty()) {
        ++unexpected_;
        ReportUnexpected("message box", request.text);
        // With no answer queued, the box counts as unexpected and is answered as cancelled.
        return IDCANCEL;
    }
    const int answer = messageAnswers_.front();
    messageAnswers_.pop_front();
    return answer;
}

FileDialogAnswer ScriptedPrompts::FileDialog(const FileDialogRequest& request) {
    fileDialogs_.push_back(request);
    if (fileAnswers_.empty()) {
        ++unexpected_;
        // The report names the dialog by its title, or by its filter string when it has none, and
        // a default answer is returned.
        ReportUnexpected("file dialog", request.title.empty() ? request.filter : request.title);
        return {};
    }
    FileDialogAnswer answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return answer;
}

FolderDialogAnswer ScriptedPrompts::FolderDialog(const FolderDialogRequest& request) {
    folderDialogs_.push_back(request);
    if (folderAnswers_.empty()) {
        ++unexpected_;
        ReportUnexpected("folder dialog", request.title);
        return {};
    }
    FolderDialogAnswer answer = std::move(folderAnswers_.front());
    folderAnswers_.pop_front();
    return answer;
}

void SetApplicationTitle(std::u16string title) {
    // The title is read and written only under its lock.
    std::lock_guard<std::mutex> guard(TitleLock());
    Title() = std::move(title);
}

std::u16string ApplicationTitle() {
    std::lock_guard<std::mutex> guard(TitleLock());
    return Title();
}

// Splits the "name|patterns|name|patterns||" form: "Text (*.txt)|*.txt; *.log||" gives one filter
// named "Text (*.txt)" with the patterns *.txt and *.log.
std::vector<FileFilter> ParseFileFilter(std::u16string_view filter) {
    std::vector<FileFilter> out;
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        const std::size_t bar = filter.find(u'|', start);
        const std::size_t end = bar == std::u16string_view::npos ? filter.size() : bar;
        // Any empty segment ends the list, including one made by a leading bar.
        if (end == start) break;  // "||" ends the list
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    // Pairs are taken in order; a trailing name with no pattern list is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f;
        f.name = std::u16string(parts[i]);
        std::u16string_view list = parts[i + 1];
        std::size_t s = 0;
        // Runs once more after the last semicolon, where s reaches list.size() and the empty piece
        // is skipped.
        while (s <= list.size()) {
            const std::size_t semi = std::min(list.find(u';', s), list.size());
            std::u16string_view p = list.substr(s, semi - s);
            while (!p.empty() && p.front() == u' ') p.remove_prefix(1);
            while (!p.empty() && p.back() == u' ') p.remove_suffix(1);
            if (!p.empty()) f.patterns.emplace_back(p);
            s = semi + 1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Examples: "*.txt" and ".txt" give ".txt"; "tar.gz", "*.*" and "" give an empty string, meaning
// no default extension.
std::u16string DefaultExtension(std::u16string_view defaultExt) {
    while (!defaultExt.empty() && (defaultExt.front() == u'*' || defaultExt.front() == u'.')) defaultExt.remove_prefix(1);
    if (defaultExt.empty() || defaultExt.find_first_of(u"*?./\\") != std::u16string_view::npos) return {};
    return u"." + std::u16string(defaultExt);
}

std::u16string ApplyDefaultExtension(std::u16string_view path, std::u16string_view defaultExt) {
    std::u16string result(path);
    const std::u16string ext = DefaultExtension(defaultExt);
    if (ext.empty()) return result;
    const std::size_t slash = result.find_last_of(u"/\\");
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    if (nameStart >= result.size()) return result;  // a folder, not a name
    const std::size_t dot = result.find_last_of(u'.');
    // Only a dot inside the last name counts: "/a.d/b" becomes "/a.d/b.txt", while "/a/b.log"
    // stays as it is.
    if (dot == std::u16string::npos || dot < nameStart) result += ext;
    return result;
}

// ---- the folder browser ----

namespace {

// Its address serves as the browser handle given to the callback.
struct BrowseState {
    FolderDialogRequest request;
};

std::mutex& BrowseLock() {
    static std::mutex lock;
    return lock;
}

// Browsers currently inside their initialization callback; a handle is honoured only while it is
// listed here.
std::set<BrowseState*>& LiveBrowsers() {
    static std::set<BrowseState*> live;
    return live;
}

// An item list: a tag and the folder, NUL-terminated UTF-16.
constexpr char kItemListTag[8] = {'T', 'Y', 'X', 'P', 'I', 'D', 'L', '1'};

}  // namespace

bool HandleBrowseMessage(HWND browser, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* state = reinterpret_cast<BrowseState*>(browser);
    {
        std::lock_guard<std::mutex> guard(BrowseLock());
        // An unknown or expired handle returns false and leaves result untouched.
        if (!state || !LiveBrowsers().count(state)) return false;
    }
    if (result) *result = 0;
    // With BFFM_SETSELECTIONW and a nonzero wParam, lParam is taken as a path string that becomes
    // the dialog's initial folder; other messages are accepted and ignored.
    if (message == BFFM_SETSELECTIONW && wParam && lParam)
        state->request.initialFolder = reinterpret_cast<const char16_t*>(lParam);
    return true;
}

}  // namespace ui

LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info) {
    if (!info) return nullptr;
    try {
        // The state is listed only around the callback, so its handle works for messages sent from
        // within BFFM_INITIALIZED and nowhere else.
        ui::BrowseState state;
        state.request.owner = info->hwndOwner;
        if (info->lpszTitle) state.request.title = info->lpszTitle;
        state.request.flags = info->ulFlags;
        {
            std::lock_guard<std::mutex> guard(ui::BrowseLock());
            ui::LiveBrowsers().insert(&state);
        }
        // The callback receives the state's address as its window handle, along with the caller's
        // lParam.
        if (info->lpfn) info->lpfn(reinterpret_cast<HWND>(&state), BFFM_INITIALIZED, 0, info->lParam);
        {
            std::lock_guard<std::mutex> guard(ui::BrowseLock());
            ui::LiveBrowsers().erase(&state);
        }
        // The dialog starts from whatever folder the callback selected.
        const ui::FolderDialogAnswer answer = ui::Prompts().FolderDialog(state.request);
        if (!answer.ok || answer.folder.empty()) return nullptr;
        if (info->pszDisplayName) {
            std::u16string name = answer.folder;
            while (name.size() > 1 && name.back() == u'/') name.pop_back();
            const std::size_t slash = name.find_last_of(u'/');
            if (slash != std::u16string::npos && name.size() > 1) name = name.substr(slash + 1);
            StrCopy16(info->pszDisplayName, MAX_PATH, name);
        }
        // Block layout: 8 tag bytes, then the folder in UTF-16 with its terminator, so a
        // 4-character folder takes 8 + 10 = 18 bytes.
        const std::size_t bytes = sizeof ui::kItemListTag + (answer.folder.size() + 1) * sizeof(char16_t);
        auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(bytes));
        // A failed allocation returns null, as a cancelled dialog does.
        if (!block) return nullptr;
        std::memcpy(block, ui::kItemListTag, sizeof ui::kItemListTag);
        std::memcpy(block + sizeof ui::kItemListTag, answer.folder.c_str(), (answer.folder.size() + 1) * sizeof(char16_t));
        return reinterpret_cast<LPITEMIDLIST>(block);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, char16_t* path) {
    if (!list || !path) return FALSE;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    if (std::memcmp(bytes, ui::kItemListTag, sizeof ui::kItemListTag) != 0) return FALSE;
    std::u16string folder;
    const auto* text = bytes + sizeof ui::kItemListTag;
    for (std::size_t i = 0;; ++i) {
        char16_t c;
        // Characters are copied out one at a time, so the text need not be aligned for char16_t.
        std::memcpy(&c, text + i * sizeof(char16_t), sizeof c);
        if (c == 0) break;
        folder += c;
    }
    // Also FALSE when StrCopy16 reports failure copying into MAX_PATH units.
    return StrCopy16(path, MAX_PATH, folder) ? TRUE : FALSE;
}

// ---- the framework's file dialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, const char16_t* defaultExt, const char16_t* fileName, DWORD flags,
                         const char16_t* filter, HWND parent)
    : open_(openFileDialog != FALSE) {
    m_ofn.hwndOwner = parent;
    m_ofn.Flags = flags;
    if (defaultExt) defaultExt_ = defaultExt;
    if (fileName) fileName_ = fileName;
    if (filter) filter_ = filter;
}

INT_PTR CFileDialog::DoModal() {
    ui::FileDialogRequest request;
    request.open = open_;
    if (m_ofn.lpstrTitle) request.title = m_ofn.lpstrTitle;
    request.filter = filter_;
    request.defaultExt = defaultExt_;
    request.initialName = fileName_;
    // The initial directory is joined only to a bare file name: "/tmp" and "a.txt" give
    // "/tmp/a.txt", while a name with a slash is used as given.
    if (m_ofn.lpstrInitialDir && fileName_.find(u'/') == std::u16string::npos) {
        std::u16string dir = m_ofn.lpstrInitialDir;
        if (!dir.empty() && dir.back() != u'/') dir += u'/';
        request.initialName = dir + fileName_;
    }
    request.flags = m_ofn.Flags;
    request.owner = m_ofn.hwndOwner;
    const ui::FileDialogAnswer answer = ui::Prompts().FileDialog(request);
    // On cancel, the previous path, read-only state and flags stay as they were.
    if (!answer.ok) return IDCANCEL;
    path_ = answer.path;
    readOnly_ = answer.readOnly;
    // The chosen filter and read-only state are written back into m_ofn for callers that read it
    // as OPENFILENAME.
    m_ofn.nFilterIndex = static_cast<DWORD>(answer.filterIndex);
    if (readOnly_)
        m_ofn.Flags |= OFN_READONLY;
    else
        m_ofn.Flags &= ~OFN_READONLY;
    return IDOK;
}

std::u16string CFileDialog::GetFileName() const {
    // Both separators count, so "a\b/c.tar.gz" gives "c.tar.gz"; GetFileExt then gives "gz" and
    // GetFileTitle gives "c.tar".
    const std::size_t slash = path_.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
}

std::u16string CFileDialog::GetFileExt() const {
    const std::u16string name = GetFileName();
    const std::size_t dot = name.find_last_of(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string CFileDialog::GetFileTitle() const {
    const std::u16string name = GetFileName();
    const std::size_t dot = name.find_last_of(u'.');
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

// ---- the framework's message boxes ----

int AfxMessageBox(const char16_t* text, UINT type, UINT /*helpId*/) {
    // The caption is the application title, TYX until SetApplicationTitle is called; a null text
    // shows an empty box, and the help id is unused.
    const std::u16string caption = ui::ApplicationTitle();
    return MessageBoxW(nullptr, text ? text : u"", caption.c_str(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    // A number without a string shows an empty box, as Windows does.
    const std::u16string text = ui::LoadStringResource(stringId);
    return AfxMessageBox(text.c_str(), type, helpId);
}
