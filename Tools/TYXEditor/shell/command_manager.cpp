#include "Tools/TYXEditor/shell/command_manager.h"

#include <algorithm>
#include <new>

IMPLEMENT_DYNAMIC(CTYXCommandManager, CObject)

CTYXCommandManager::CTYXCommandManager() = default;

CTYXCommandManager::~CTYXCommandManager()
{
    for (Entry& entry : commands_) entry.command.reset();
}

HRESULT CTYXCommandManager::Execute(std::unique_ptr<CCommand> command)
{
    if (!command) return E_INVALIDARG;
    if (!commands_.empty()) {
        // A barrier takes no inverse and no merge: doing it again (loading
        // the same file) is a new step.
        CCommand* current = CanUndo() ? Current() : nullptr;
        CCommand* next = CanRedo() ? commands_[static_cast<std::size_t>(current_ + 1)].command.get() : nullptr;
        // The new command sets back what the current one changed: undo it.
        if (current && current->IsSameValue(command.get()) == S_OK) return Undo();
        // It does again what the undone one did: redo that.
        if (next && next->IsSameValue(command.get()) == S_OK) return Redo();
        // A change close after the current one joins its step; never the
        // saved step (the first edit after a save is a step of its own) and
        // never an undone one (whose undo would then restore a value that
        // is no longer the one before it).
        if (current && IdentityAt(current_) != saved_ && current->CanMerge(command.get()) == S_OK)
            return command->Do();
        DropRedoTail();
    }
    // Room first: a command that ran must find its place in the history.
    try {
        if (commands_.size() == commands_.capacity())
            commands_.reserve(std::max<std::size_t>(16, 2 * commands_.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = command->Do();
    if (hr != S_OK) return hr;
    commands_.push_back(Entry{std::move(command), nextIdentity_++});
    current_ = static_cast<Position>(commands_.size()) - 1;
    return S_OK;
}

HRESULT CTYXCommandManager::Undo()
{
    if (!CanUndo()) return E_FAIL;
    if (commands_[static_cast<std::size_t>(current_)].command->Undo() != S_OK) return E_FAIL;
    --current_;
    return S_OK;
}

HRESULT CTYXCommandManager::Redo()
{
    if (!CanRedo()) return E_FAIL;
    if (commands_[static_cast<std::size_t>(current_ + 1)].command->Do() != S_OK) return E_FAIL;
    ++current_;
    return S_OK;
}

BOOL CTYXCommandManager::CanUndo() const
{
    const CCommand* current = Current();
    return current && current->IsUndoable() ? TRUE : FALSE;
}

CCommand* CTYXCommandManager::Current() const
{
    if (current_ == kNoPosition || current_ >= static_cast<Position>(commands_.size())) return nullptr;
    return commands_[static_cast<std::size_t>(current_)].command.get();
}

BOOL CTYXCommandManager::CanRedo() const
{
    return !commands_.empty() && current_ + 1 < static_cast<Position>(commands_.size()) ? TRUE : FALSE;
}

std::u16string CTYXCommandManager::GetUndoName() const
{
    return CanUndo() ? GetCommandName(current_) : std::u16string();
}

std::u16string CTYXCommandManager::GetRedoName() const
{
    return CanRedo() ? GetCommandName(current_ + 1) : std::u16string();
}

std::u16string CTYXCommandManager::GetCommandName(Position position) const
{
    const CCommand* command = GetCommandAt(position);
    return command ? command->GetName() : std::u16string();
}

HRESULT CTYXCommandManager::UndoAndDropLast()
{
    if (!CanUndo() || current_ + 1 != static_cast<Position>(commands_.size())) return E_FAIL;
    const HRESULT hr = Undo();
    if (hr != S_OK) return hr;
    commands_.pop_back();
    return S_OK;
}

void CTYXCommandManager::SetSavePoint() { saved_ = IdentityAt(current_); }

BOOL CTYXCommandManager::IsModifiedSinceSave() const
{
    // An empty history is no proof of the saved state: the saved command may
    // have been dropped with the rest (undone, then a refused edit).
    return IdentityAt(current_) != saved_ ? TRUE : FALSE;
}

const CCommand* CTYXCommandManager::GetCommandAt(Position position) const
{
    if (position < 0 || position >= static_cast<Position>(commands_.size())) return nullptr;
    return commands_[static_cast<std::size_t>(position)].command.get();
}

std::uint64_t CTYXCommandManager::IdentityAt(Position position) const
{
    if (position < 0 || position >= static_cast<Position>(commands_.size())) return kNoIdentity;
    return commands_[static_cast<std::size_t>(position)].identity;
}

void CTYXCommandManager::DropRedoTail()
{
    while (!commands_.empty() && current_ + 1 < static_cast<Position>(commands_.size())) commands_.pop_back();
}
