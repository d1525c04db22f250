// The undo history of one document: the executed commands in order, the
// position of the last one in effect and the position at the last save.
//
// Commands at and before the current position are in effect, those after it
// were undone and can be redone. Positions are kept as the identity of a
// command, a number the manager gives each command it keeps and never gives
// again, so a saved position whose command was dropped matches nothing: the
// document then counts as modified until it is saved again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/command.h"
#include "platform/ui/object.h"

class CTYXCommandManager : public CObject {
    DECLARE_DYNAMIC(CTYXCommandManager)
public:
    // A place in the history: a command's index in the list, or kNoPosition
    // (the state before the first command).
    using Position = std::ptrdiff_t;
    static constexpr Position kNoPosition = -1;

    CTYXCommandManager();
    // Deletes every command, first to last.
    ~CTYXCommandManager() override;
    CTYXCommandManager(const CTYXCommandManager&) = delete;
    CTYXCommandManager& operator=(const CTYXCommandManager&) = delete;

    // Takes the command in every outcome. In this order: an inverse of the
    // current command undoes it, an inverse of the next one redoes it (the
    // new command is dropped in both cases); a command that merges into the
    // current one (not at the saved position) is applied without a step of
    // its own; otherwise the undone commands are dropped and the new one is
    // run and appended. E_INVALIDARG for null; a failing Do is answered and
    // nothing is appended.
    virtual HRESULT Execute(std::unique_ptr<CCommand> command);
    // E_FAIL when there is nothing to undo, the current command cannot be
    // undone (a barrier), or its Undo fails (the position stays).
    virtual HRESULT Undo();
    // E_FAIL when there is nothing to redo or the command's Do fails (the
    // position stays).
    virtual HRESULT Redo();
    virtual BOOL CanUndo() const;
    virtual BOOL CanRedo() const;
    virtual std::u16string GetUndoName() const;
    virtual std::u16string GetRedoName() const;
    // Empty for a position outside the list.
    virtual std::u16string GetCommandName(Position position) const;
    // Undoes the last command and deletes it; only when the current position
    // is the last one, else E_FAIL with nothing changed.
    virtual HRESULT UndoAndDropLast();
    virtual void SetSavePoint();
    // No position of the history is the saved one, as for a document made
    // from a file it was not saved to (an import): modified until saved.
    void ForgetSavePoint() { saved_ = kNeverSaved; }
    // The current position is not the saved one; once the saved command is
    // gone, also with an empty list.
    virtual BOOL IsModifiedSinceSave() const;

    // For the views and tests: the history as it stands.
    std::size_t GetCount() const { return commands_.size(); }
    Position GetCurrentPosition() const { return current_; }
    const CCommand* GetCommandAt(Position position) const;

private:
    struct Entry {
        std::unique_ptr<CCommand> command;
        std::uint64_t identity;
    };
    // The identity of the command at a position; kNoIdentity for none.
    static constexpr std::uint64_t kNoIdentity = 0;
    // A saved identity that no position has.
    static constexpr std::uint64_t kNeverSaved = ~std::uint64_t{0};
    std::uint64_t IdentityAt(Position position) const;
    // The command at the current position, or null before the first.
    CCommand* Current() const;
    // Removes and deletes every command after the current position.
    void DropRedoTail();

    std::vector<Entry> commands_;
    Position current_ = kNoPosition;
    std::uint64_t saved_ = kNoIdentity;  // the identity at the last save
    std::uint64_t nextIdentity_ = 1;
};
