// The ADO and ADOX objects: Connection, Command with its Parameters,
// Recordset with its Fields, Catalog with its Procedures and Views.

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"
#include "platform/db/ado.h"
#include "platform/db/session.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace adodb::detail {

namespace {

template <class I> using DispatchStub = com::DispatchWithoutMembers<I>;

// How the objects of this library find the open file behind a connection.
struct ISessionSource : IUnknown {
    static constexpr IID kIid{0x6B1F3A20, 0x94D2, 0x4C71, {0x9E, 0x4A, 0x2D, 0x51, 0x7C, 0x08, 0xB3, 0x6E}};
    // SessionOf asks any object for this interface to get from a connection pointer to its
    // Session.
    virtual std::shared_ptr<Session> GetSession() = 0;

protected:
    // The protected destructor keeps code from deleting through this interface; lifetime goes
    // through IUnknown counting.
    ~ISessionSource() = default;
};

using com::Guard;

// The BSTR copies exactly text.size() characters, so empty text gives a zero-length BSTR rather
// than null; the caller owns and frees it.
HRESULT HandBstr(std::u16string_view text, BSTR* out)
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A VARIANT argument that the caller left out.
bool IsMissing(const VARIANT& v)
{
    // Both VT_EMPTY and any VT_ERROR count as left out, which covers the DISP_E_PARAMNOTFOUND that
    // automation passes for an omitted optional argument.
    return v.vt == VT_EMPTY || v.vt == VT_ERROR;
}

// An index argument: a number (zero-based) or a name.
struct Index {
    bool byName = false;
    LONG number = 0;
    std::u16string name;
};
// VT_I4 is read directly. Anything else is first dereferenced, so a VT_BYREF from script works.
// Strings become names, and other types are converted to VT_I4: a VT_R8 of 2.0 gives 2. out is not
// reset, so it must start fresh.
HRESULT ReadIndex(const VARIANT& in, Index& out)
{
    if (in.vt == VT_I4) {
        out.number = in.lVal;
        return S_OK;
    }
    com::Variant v;
    if (const HRESULT hr = VariantCopyInd(&v, &in); FAILED(hr)) return hr;
    if (v.vt == VT_BSTR) {
        out.byName = true;
        out.name.assign(com::ViewOf(v.bstrVal));
        return S_OK;
    }
    com::Variant n;
    if (FAILED(VariantChangeType(&n, &v, 0, VT_I4))) return adErrInvalidArgument;
    out.number = n.lVal;
    return S_OK;
}

// Only one outer pair is taken off: "[a]]" gives "a]" and "[]" gives an empty name.
std::u16string_view StripBrackets(std::u16string_view name)
{
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') return name.substr(1, name.size() - 2);
    return name;
}

// out is cleared first, so any failure leaves it empty. An object without the interface gives
// adErrInvalidConnection, while a connection with no open session gives adErrObjectClosed;
// ConnectionImpl's session is null after Close.
HRESULT SessionOf(IUnknown* object, std::shared_ptr<Session>& out)
{
    out.reset();
    if (!object) return adErrInvalidConnection;
    ComPtr<ISessionSource> source;
    if (FAILED(object->QueryInterface(IidOf<ISessionSource>, source.ReleaseAndGetVoidAddressOf())))
        return adErrInvalidConnection;
    out = source->GetSession();
    if (!out || !out->IsOpen()) return adErrObjectClosed;
    return S_OK;
}

// The SQL a command text stands for under a command type.
HRESULT ResolveSql(Session& session, std::u16string_view text, LONG kind, std::u16string& sql)
{
    // A table name must survive strict UTF-8 conversion and be non-empty; "[Order Details]"
    // becomes SELECT * FROM with the name passed through QuoteIdentifier.
    if (kind == adCmdTable) {
        std::string name;
        if (!Utf16ToUtf8Strict(StripBrackets(text), name) || name.empty()) return adErrInvalidArgument;
        sql = Utf8ToUtf16("SELECT * FROM " + QuoteIdentifier(name));
        return S_OK;
    }
    if (kind == adCmdStoredProc) {
        // Each lookup reloads every stored query from the session.
        std::vector<StoredQuery> queries;
        if (const HRESULT hr = session.LoadQueries(queries); FAILED(hr)) return hr;
        const std::u16string_view name = StripBrackets(text);
        for (const auto& q : queries)
            if (EqualNoCase16(q.name, name)) {
                sql = q.sql;
                return S_OK;
            }
    }
    // SQL text, and a stored-procedure name with no match, go through unchanged as the SQL.
    sql.assign(text);
    return S_OK;
}

// The command's own type decides only when options is adOptionUnspecified. Otherwise the low four
// bits of options decide, and higher option flags are dropped. Every kind other than table or
// stored procedure, adCmdUnknown included, runs as text.
LONG CommandKind(LONG options, LONG commandType)
{
    LONG kind = options == adOptionUnspecified ? commandType : (options & 0x0F);
    if (kind != adCmdTable && kind != adCmdStoredProc) kind = adCmdText;
    return kind;
}

// The connection string's file, checked the way Jet's provider would.
struct Target {
    // The parsed pairs are kept so that ShownConnectionString can rebuild the text without
    // passwords.
    ConnectionProperties props;
    // The "Data Source" path after conversion to POSIX form.
    std::string path;
    // True only when Mode is "Read" (any case); every other mode opens for writing.
    bool readOnly = false;
};
HRESULT ReadConnectionString(std::u16string_view text, Target& out)
{
    ConnectionProperties& props = out.props;
    if (const HRESULT hr = ParseConnectionString(text, props); FAILED(hr)) return hr;
    // Provider may be left out; when given, it must name the one provider accepted here, compared
    // without regard to case.
    if (const auto* provider = props.Find(u"Provider"); provider && !EqualNoCase16(*provider, u"Microsoft.Jet.OLEDB.4.0"))
        return adErrProviderNotFound;
    const auto* source = props.Find(u"Data Source");
    if (!source || source->empty()) return E_INVALIDARG;
    // A nonzero DWORD from the conversion is a Win32 error code, wrapped as an HRESULT.
    if (const DWORD err = PosixPathFromWide(*source, out.path)) return HRESULT_FROM_WIN32(err);
    if (const auto* mode = props.Find(u"Mode")) out.readOnly = EqualNoCase16(*mode, u"Read");
    return S_OK;
}

// The connection string an open connection shows: without its passwords,
// as ADO keeps it unless "Persist Security Info" is true.
std::u16string ShownConnectionString(const std::u16string& given, const ConnectionProperties& props)
{
    // Only the value True, in any case, keeps the text as given; Yes or 1 do not.
    if (const auto* persist = props.Find(u"Persist Security Info"); persist && EqualNoCase16(*persist, u"True"))
        return given;
    // For example, Data Source=a.mdb;Password=x comes back as Data Source="a.mdb"; with every
    // value quoted.
    ConnectionProperties shown;
    bool dropped = false;
    for (const auto& item : props.items) {
        if (EqualNoCase16(item.first, u"Jet OLEDB:Database Password") || EqualNoCase16(item.first, u"Password") ||
            EqualNoCase16(item.first, u"Pwd") || EqualNoCase16(item.first, u"Jet OLEDB:New Database Password")) {
            dropped = true;
            continue;
        }
        shown.items.push_back(item);
    }
    // When no password key was present, the caller's own text is kept with its spacing and
    // quoting.
    return dropped ? BuildConnectionString(shown) : given;
}

// A parameter value as the parameter's type makes it.
HRESULT ParameterValue(DataTypeEnum type, const VARIANT& value, StoredValue& out)
{
    // The copy dereferences a VT_BYREF value, so no conversion below touches the caller's VARIANT.
    com::Variant v;
    if (const HRESULT hr = VariantCopyInd(&v, &value); FAILED(hr)) return hr;
    // Types outside the switch, such as adEmpty or the binary types, leave the value as it came.
    VARTYPE target = VT_EMPTY;
    switch (type) {
    case adSmallInt: target = VT_I2; break;
    case adInteger: target = VT_I4; break;
    case adSingle: target = VT_R4; break;
    case adDouble: target = VT_R8; break;
    case adCurrency: target = VT_CY; break;
    case adDate: target = VT_DATE; break;
    case adBoolean: target = VT_BOOL; break;
    case adUnsignedTinyInt: target = VT_UI1; break;
    case adBigInt: target = VT_I8; break;
    case adBSTR: case adChar: case adWChar: case adVarChar: case adLongVarChar: case adVarWChar:
    case adLongVarWChar: target = VT_BSTR; break;
    default: break;
    }
    // Null and empty pass through unchanged. An adInteger parameter given the BSTR "42" becomes
    // VT_I4 42, while "abc" fails with the conversion's error.
    if (target != VT_EMPTY && v.vt != VT_NULL && v.vt != VT_EMPTY && v.vt != target) {
        if (const HRESULT hr = VariantChangeType(&v, &v, 0, target); FAILED(hr)) return hr;
    }
    return FromVariant(v, out);
}

// ---------------------------------------------------------------------------

class ConnectionImpl final
    : public com::ComObject<ConnectionImpl, DispatchStub<_Connection>, com::Alias<IDispatch, DispatchStub<_Connection>>,
                            ISessionSource> {
public:
    // Callers hold their own shared_ptr, but Close closes the Session they share, so they see it
    // closed afterward.
    std::shared_ptr<Session> GetSession() override { return session_; }

    // Takes over a file Catalog::Create has just made.
    void Attach(std::shared_ptr<Session> session, std::u16string connectionString)
    {
        session_ = std::move(session);
        // A timeout set before Attach carries over to the new session.
        session_->SetStatementSeconds(statementSeconds_);
        connectionString_ = std::move(connectionString);
    }

    HRESULT get_ConnectionString(BSTR* text) override { return HandBstr(connectionString_, text); }
    // The text may change only while closed; an open connection keeps the one it opened with.
    HRESULT put_ConnectionString(BSTR text) override
    {
        if (session_) return adErrObjectOpen;
        return Guard([&] {
            connectionString_.assign(com::ViewOf(text));
            return S_OK;
        });
    }
    HRESULT get_CommandTimeout(LONG* seconds) override
    {
        if (!seconds) return E_POINTER;
        *seconds = statementSeconds_;
        return S_OK;
    }
    HRESULT put_CommandTimeout(LONG seconds) override
    {
        // Values below 1, zero included, are rejected. An open session gets the new value at once,
        // and a closed connection keeps it for the next Open.
        if (seconds < 1) return adErrInvalidArgument;
        statementSeconds_ = seconds;
        if (session_) session_->SetStatementSeconds(seconds);
        return S_OK;
    }
    HRESULT Close() override
    {
        if (!session_) return adErrObjectClosed;
        // Closing the Session itself, not just dropping this reference, means recordsets and
        // commands that share it fail with adErrObjectClosed afterward.
        session_->Close();
        session_.reset();
        return S_OK;
    }
    HRESULT Execute(BSTR commandText, VARIANT* recordsAffected, LONG options, _Recordset** recordset) override;
    HRESULT BeginTrans(LONG* level) override
    {
        if (!session_) return adErrObjectClosed;
        return Guard([&] { return session_->BeginTrans(level); });
    }
    HRESULT CommitTrans() override
    {
        if (!session_) return adErrObjectClosed;
        return Guard([&] { return session_->CommitTrans(); });
    }
    HRESULT RollbackTrans() override
    {
        if (!session_) return adErrObjectClosed;
        return Guard([&] { return session_->RollbackTrans(); });
    }
    // The user, password and options arguments are ignored.
    HRESULT Open(BSTR connectionString, BSTR, BSTR, LONG) override
    {
        if (session_) return adErrObjectOpen;
        return Guard([&] {
            std::u16string text(com::ViewOf(connectionString));
            // An empty argument falls back to the stored ConnectionString.
            if (text.empty()) text = connectionString_;
            if (text.empty()) return E_INVALIDARG;
            Target target;
            if (const HRESULT hr = ReadConnectionString(text, target); FAILED(hr)) return hr;
            auto session = std::make_shared<Session>();
            // Catalog::Create passes true as the second argument; here it is false.
            if (const HRESULT hr = session->Open(target.path, false, target.readOnly); FAILED(hr)) return hr;
            session->SetStatementSeconds(statementSeconds_);
            // session_ is set only after Open succeeds, so a failure leaves the connection closed.
            session_ = std::move(session);
            // From here get_ConnectionString reports the text without passwords.
            connectionString_ = ShownConnectionString(text, target.props);
            return S_OK;
        });
    }
    // A session that exists but is no longer open also counts as closed.
    HRESULT get_State(LONG* state) override
    {
        if (!state) return E_POINTER;
        *state = session_ && session_->IsOpen() ? adStateOpen : adStateClosed;
        return S_OK;
    }

private:
    // Holds the text as given while closed, and the shown form after Open or Attach.
    std::u16string connectionString_;
    std::shared_ptr<Session> session_;
    // Kept while closed so the next session starts with it.
    LONG statementSeconds_ = kDefaultStatementSeconds;
};

// ---------------------------------------------------------------------------

class RecordsetImpl;

// Each call goes back to the recordset, so a field always reads the row that is current at the
// time of the call, staged edits included.
class FieldImpl final : public com::ComObject<FieldImpl, DispatchStub<Field>, com::Alias<IDispatch, DispatchStub<Field>>> {
public:
    // The counted reference keeps the recordset alive as long as any field exists.
    FieldImpl(ComPtr<RecordsetImpl> set, std::size_t column) : set_(std::move(set)), column_(column) {}
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;
    HRESULT get_Type(DataTypeEnum* type) override;
    HRESULT get_DefinedSize(LONG* size) override;
    HRESULT get_ActualSize(LONG* size) override;

private:
    ComPtr<RecordsetImpl> set_;
    std::size_t column_;
};

// get_Fields makes a new collection on every call; nothing is cached.
class FieldsImpl final : public com::ComObject<FieldsImpl, DispatchStub<Fields>, com::Alias<IDispatch, DispatchStub<Fields>>> {
public:
    explicit FieldsImpl(ComPtr<RecordsetImpl> set) : set_(std::move(set)) {}
    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, Field** item) override;

private:
    ComPtr<RecordsetImpl> set_;
};

// All rows are read into data_ when the set opens. pos_ runs from -1 (BOF) to Count() (EOF).
// Changes are staged in edit_ and dirty_ and written by FinishEdit on leaving the row, on Update,
// or before another AddNew or Find. Only a plain SELECT * FROM table opened with a writing lock
// can be updated.
class RecordsetImpl final
    : public com::ComObject<RecordsetImpl, DispatchStub<_Recordset>, com::Alias<IDispatch, DispatchStub<_Recordset>>> {
public:
    // A read-only set over rows already read.
    void Fill(std::shared_ptr<Session> session, RowSet rows)
    {
        // The recordset takes its own reference to the session, which it needs for writes.
        session_ = std::move(session);
        data_ = std::move(rows);
        // A statement that returns no rows, such as an UPDATE, leaves the set closed.
        open_ = data_.returnsRows;
        updatable_ = false;
        // Position 0 is the first row, or EOF at once when there are no rows.
        pos_ = 0;
        editing_ = false;
    }

    // The cursor type is ignored; rows are always read in full.
    HRESULT Open(VARIANT source, VARIANT activeConnection, CursorTypeEnum, LockTypeEnum lockType,
                 LONG options) override
    {
        if (open_) return adErrObjectOpen;
        return Guard([&]() -> HRESULT {
            com::Variant src;
            if (const HRESULT hr = VariantCopyInd(&src, &source); FAILED(hr)) return hr;
            // The source must be text; a Command object is not accepted.
            if (src.vt != VT_BSTR) return adErrInvalidArgument;
            com::Variant conn;
            if (const HRESULT hr = VariantCopyInd(&conn, &activeConnection); FAILED(hr)) return hr;
            // The connection must be an object; a connection string is rejected here.
            if (conn.vt != VT_DISPATCH && conn.vt != VT_UNKNOWN) return adErrInvalidConnection;
            std::shared_ptr<Session> session;
            if (const HRESULT hr = SessionOf(conn.punkVal, session); FAILED(hr)) return hr;
            std::u16string sql;
            // The options decide the kind; with adOptionUnspecified the source is SQL text.
            const LONG kind = CommandKind(options, adCmdText);
            if (const HRESULT hr = ResolveSql(*session, com::ViewOf(src.bstrVal), kind, sql); FAILED(hr)) return hr;

            // adLockReadOnly and any other value give a read-only set.
            const bool wantsWrites = lockType == adLockPessimistic || lockType == adLockOptimistic ||
                                     lockType == adLockBatchOptimistic;
            std::string table, rowidSql;
            RowSet rows;
            bool writable = false;
            // The rewritten query puts _rowid_ first, so every row keeps the key that Delete and
            // FinishEdit use. If that query fails, such as on a view with no rowid, the original
            // SQL runs again as read-only.
            if (wantsWrites && SplitTableSelect(sql, table, rowidSql)) {
                writable = SUCCEEDED(session->Run(std::string_view(rowidSql), {}, rows, true));
            }
            if (!writable) {
                if (const HRESULT hr = session->Run(sql, {}, rows); FAILED(hr)) return hr;
                if (!rows.returnsRows) return S_OK;  // nothing to hold: the set stays closed
            }
            // Fill clears updatable_, so it must come before the next line.
            Fill(std::move(session), std::move(rows));
            updatable_ = writable;
            // Stays empty for a read-only set.
            table_ = std::move(table);
            return S_OK;
        });
    }
    HRESULT Close() override
    {
        if (!open_) return adErrObjectClosed;
        open_ = false;
        editing_ = false;
        // Pending edits are dropped unwritten.
        data_ = RowSet{};
        session_.reset();
        return S_OK;
    }
    HRESULT get_State(LONG* state) override
    {
        if (!state) return E_POINTER;
        *state = open_ ? adStateOpen : adStateClosed;
        return S_OK;
    }
    HRESULT get_BOF(VARIANT_BOOL* bof) override
    {
        if (!bof) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *bof = pos_ < 0 || Count() == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_EOF(VARIANT_BOOL* eof) override
    {
        if (!eof) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *eof = pos_ >= Count() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT MoveFirst() override { return MoveTo(0, true); }
    // On an empty set the target is -1, but needRows makes it fail first.
    HRESULT MoveLast() override { return MoveTo(Count() - 1, true); }
    // MoveNext at EOF fails. On a closed set the check is skipped and MoveTo reports
    // adErrObjectClosed.
    HRESULT MoveNext() override
    {
        if (open_ && pos_ >= Count()) return adErrNoCurrentRecord;
        return MoveTo(pos_ + 1, false);
    }
    // The same check here works for BOF or an empty set.
    HRESULT MovePrevious() override
    {
        if (open_ && (pos_ < 0 || Count() == 0)) return adErrNoCurrentRecord;
        return MoveTo(pos_ - 1, false);
    }
    HRESULT get_RecordCount(LONG* count) override
    {
        if (!count) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        *count = static_cast<LONG>(Count());
        return S_OK;
    }
    HRESULT get_AbsolutePosition(PositionEnum* position) override
    {
        if (!position) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        // Positions are 1-based, so pos_ 0 reports 1.
        if (Count() == 0)
            *position = adPosUnknown;
        else if (pos_ < 0)
            *position = adPosBOF;
        else if (pos_ >= Count())
            *position = adPosEOF;
        else
            *position = static_cast<PositionEnum>(pos_ + 1);
        return S_OK;
    }
    HRESULT Find(BSTR criteria, LONG skipRecords, SearchDirectionEnum direction, VARIANT start) override;
    // A pending edit on the previous row is written first.
    HRESULT AddNew(VARIANT fieldList, VARIANT values) override
    {
        if (!open_) return adErrObjectClosed;
        if (!updatable_) return adErrFeatureNotAvailable;
        return Guard([&]() -> HRESULT {
            if (const HRESULT hr = FinishEdit(); FAILED(hr)) return hr;
            // With 3 rows and pos_ 1, the blank row goes in at index 3, pos_ becomes 3 and
            // savedPos_ keeps 1 for CancelUpdate.
            savedPos_ = pos_;
            data_.rows.emplace_back(data_.columns.size());
            // The rowid 0 holds the slot until FinishEdit stores the key the insert gets.
            data_.rowids.push_back(0);
            pos_ = Count() - 1;
            edit_ = data_.rows.back();
            dirty_.assign(data_.columns.size(), false);
            editing_ = true;
            isNew_ = true;
            // With no arguments the row stays staged until Update, a move or CancelUpdate.
            if (IsMissing(fieldList) && IsMissing(values)) return S_OK;
            if (const HRESULT hr = PutByIndex(fieldList, values); FAILED(hr)) return hr;
            // With both arguments the single value is written at once.
            return FinishEdit();
        });
    }
    // Only the current row can be deleted.
    HRESULT Delete(AffectEnum affect) override
    {
        if (!open_) return adErrObjectClosed;
        if (!updatable_) return adErrFeatureNotAvailable;
        if (affect != adAffectCurrent) return adErrFeatureNotAvailable;
        if (!HasCurrent()) return adErrNoCurrentRecord;
        return Guard([&]() -> HRESULT {
            // An unsaved new row has nothing in the table, so it is only dropped.
            if (editing_ && isNew_) return CancelUpdate();
            RowSet ignored;
            StoredValue id;
            id.kind = SQLITE_INTEGER;
            // The row is found by its stored rowid, not by its values.
            id.i = data_.rowids[static_cast<std::size_t>(pos_)];
            if (const HRESULT hr = session_->Run("DELETE FROM " + table_ + " WHERE _rowid_ = ?", {id}, ignored);
                FAILED(hr))
                return hr;
            editing_ = false;
            // pos_ stays the same, so it now points at the row that followed, or at EOF if the
            // deleted row was last.
            data_.rows.erase(data_.rows.begin() + pos_);
            data_.rowids.erase(data_.rowids.begin() + pos_);
            return S_OK;
        });
    }
    // With arguments, the value is staged first and then written. With none, only a pending edit
    // is written, and nothing happens if none is pending.
    HRESULT Update(VARIANT fields, VARIANT values) override
    {
        if (!open_) return adErrObjectClosed;
        if (!updatable_) return adErrFeatureNotAvailable;
        return Guard([&]() -> HRESULT {
            if (!IsMissing(fields) || !IsMissing(values)) {
                if (const HRESULT hr = PutByIndex(fields, values); FAILED(hr)) return hr;
            }
            return FinishEdit();
        });
    }
    HRESULT CancelUpdate() override
    {
        if (!open_) return adErrObjectClosed;
        // Cancelling a new row takes off its placeholder and goes back to where AddNew started.
        if (editing_ && isNew_) {
            data_.rows.pop_back();
            data_.rowids.pop_back();
            pos_ = savedPos_;
        }
        editing_ = false;
        return S_OK;
    }
    HRESULT get_Fields(Fields** fields) override
    {
        if (!fields) return E_POINTER;
        *fields = nullptr;
        // Each collection holds this recordset by a counted reference.
        return Guard([&] {
            *fields = FieldsImpl::Make(ComPtr<RecordsetImpl>(this)).Detach();
            return S_OK;
        });
    }

    // The value comes from the current row and includes staged changes.
    HRESULT get_Collect(VARIANT index, VARIANT* value) override
    {
        if (!value) return E_POINTER;
        if (!open_) return adErrObjectClosed;
        return Guard([&]() -> HRESULT {
            Index i;
            if (const HRESULT hr = ReadIndex(index, i); FAILED(hr)) return hr;
            std::size_t c = 0;
            if (const HRESULT hr = FindColumn(i, c); FAILED(hr)) return hr;
            const StoredValue* stored = nullptr;
            if (const HRESULT hr = CurrentValue(c, &stored); FAILED(hr)) return hr;
            // The declared type guides the conversion back to a VARIANT.
            return ToVariant(*stored, data_.columns[c].info, value);
        });
    }

    // For the fields.
    bool IsOpen() const { return open_; }
    // Column indexes passed in must come from FindColumn or be below this count.
    std::size_t ColumnCount() const { return data_.columns.size(); }
    const Column& ColumnAt(std::size_t c) const { return data_.columns[c]; }
    // The declared type wins. A column with no type found in its declaration, such as an
    // expression, takes its type from the current row's value, then from the first non-null value
    // in any row, then from an empty value. Its type can therefore change as the cursor moves.
    FieldTypeInfo TypeAt(std::size_t c) const
    {
        const FieldTypeInfo& declared = data_.columns[c].info;
        if (declared.type != adEmpty) return declared;
        if (HasCurrent() && CurrentRow()[c].kind != SQLITE_NULL) return TypeOfStored(CurrentRow()[c]);
        for (const auto& row : data_.rows)
            if (row[c].kind != SQLITE_NULL) return TypeOfStored(row[c]);
        return TypeOfStored(StoredValue{});
    }
    // The pointer points into the edit buffer or the row and is valid only until either changes.
    HRESULT CurrentValue(std::size_t c, const StoredValue** value) const
    {
        if (!open_) return adErrObjectClosed;
        if (!HasCurrent()) return adErrNoCurrentRecord;
        *value = &CurrentRow()[c];
        return S_OK;
    }
    // The value is converted to the column's VARIANT type, checked and staged; nothing is written
    // until FinishEdit.
    HRESULT PutValue(std::size_t c, const VARIANT& value)
    {
        if (!open_) return adErrObjectClosed;
        if (!updatable_) return adErrFeatureNotAvailable;
        if (!HasCurrent()) return adErrNoCurrentRecord;
        return Guard([&]() -> HRESULT {
            const FieldTypeInfo& info = data_.columns[c].info;
            com::Variant v;
            if (const HRESULT hr = VariantCopyInd(&v, &value); FAILED(hr)) return hr;
            StoredValue stored;
            if (info.type != adEmpty && v.vt != VT_NULL && v.vt != VT_EMPTY && v.vt != info.vt) {
                // Binary columns accept only a byte array, because no conversion to one is tried.
                if (info.vt == (VT_ARRAY | VT_UI1)) return DISP_E_TYPEMISMATCH;
                if (const HRESULT hr = VariantChangeType(&v, &v, 0, info.vt); FAILED(hr)) return hr;
            }
            // Length is counted in UTF-16 units after conversion, so 123 put into a VARCHAR(2)
            // column becomes "123" and fails.
            if (info.type == adVarWChar && v.vt == VT_BSTR && SysStringLen(v.bstrVal) > ULONG(info.definedSize))
                return DB_E_ERRORSOCCURRED;
            if (const HRESULT hr = FromVariant(v, stored); FAILED(hr)) return hr;
            // The first change to a row copies it into edit_, so the other columns keep their
            // current values.
            if (!editing_) {
                edit_ = data_.rows[static_cast<std::size_t>(pos_)];
                dirty_.assign(data_.columns.size(), false);
                editing_ = true;
                isNew_ = false;
            }
            edit_[c] = std::move(stored);
            dirty_[c] = true;
            return S_OK;
        });
    }

private:
    // The count is signed so that it compares directly with a pos_ of -1.
    std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(data_.rows.size()); }
    // The current row is valid only while open and between BOF and EOF.
    bool HasCurrent() const { return open_ && pos_ >= 0 && pos_ < Count(); }
    // Callers must have checked HasCurrent first.
    const std::vector<StoredValue>& CurrentRow() const
    {
        return editing_ ? edit_ : data_.rows[static_cast<std::size_t>(pos_)];
    }

    // If writing the pending edit fails, the error is returned and the position does not change.
    HRESULT MoveTo(std::ptrdiff_t to, bool needRows)
    {
        if (!open_) return adErrObjectClosed;
        if (needRows && Count() == 0) return adErrNoCurrentRecord;
        // Leaving a changed row writes it, as ADO does.
        if (const HRESULT hr = Guard([&] { return FinishEdit(); }); FAILED(hr)) return hr;
        // The target is held to the range -1 to Count(): MoveTo(5) on 3 rows lands at 3, EOF.
        pos_ = to < -1 ? -1 : (to > Count() ? Count() : to);
        return S_OK;
    }

    // "SELECT * FROM <table> rest" into the table and the same with the rowid first.
    static bool SplitTableSelect(std::u16string_view sql16, std::string& table, std::string& rowidSql)
    {
        // Text that cannot convert to strict UTF-8 is never updatable.
        std::string sql;
        if (!Utf16ToUtf8Strict(sql16, sql)) return false;
        std::size_t p = 0;
        auto spaces = [&] {
            const std::size_t s = p;
            while (p < sql.size() && (sql[p] == ' ' || sql[p] == '\t' || sql[p] == '\r' || sql[p] == '\n')) ++p;
            return p > s;
        };
        auto word = [&](const char* w) {
            const std::size_t n = std::strlen(w);
            // p never passes sql.size(), so the subtraction cannot wrap.
            if (sql.size() - p < n || !EqualNoCaseA(std::string_view(sql).substr(p, n), w)) return false;
            p += n;
            return true;
        };
        spaces();
        if (!word("SELECT")) return false;
        spaces();
        if (!word("*")) return false;
        // Whitespace is required around FROM, so "SELECT *FROM t" does not match.
        if (!spaces() || !word("FROM") || !spaces()) return false;
        std::string name;
        // Within [..] there is no escape; within "" or `` a doubled quote stands for one.
        if (p < sql.size() && (sql[p] == '[' || sql[p] == '"' || sql[p] == '`')) {
            const char close = sql[p] == '[' ? ']' : sql[p];
            ++p;
            for (;;) {
                if (p >= sql.size()) return false;
                if (sql[p] == close) {
                    if (close != ']' && p + 1 < sql.size() && sql[p + 1] == close) {
                        name += close;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                name += sql[p++];
            }
        } else {
            // Unquoted names take ASCII letters, digits, underscores and any byte of a multi-byte
            // UTF-8 character.
            while (p < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[p])) || sql[p] == '_' ||
                                      static_cast<unsigned char>(sql[p]) >= 0x80))
                name += sql[p++];
        }
        if (name.empty()) return false;
        const std::size_t restStart = p;
        // After the name only whitespace, ";" or the end may follow, so "t,u" fails.
        if (p < sql.size() && !spaces() && sql[p] != ';') return false;
        table = QuoteIdentifier(name);
        // The rest is kept as written: "select * from [Order Details] where x=1" gives SELECT
        // _rowid_, * FROM with the quoted name followed by " where x=1".
        rowidSql = "SELECT _rowid_, * FROM " + table + sql.substr(restStart);
        return true;
    }

    // The field is named or numbered as in get_Collect.
    HRESULT PutByIndex(const VARIANT& field, const VARIANT& value)
    {
        Index index;
        if (const HRESULT hr = ReadIndex(field, index); FAILED(hr)) return hr;
        std::size_t c = 0;
        if (const HRESULT hr = FindColumn(index, c); FAILED(hr)) return hr;
        return PutValue(c, value);
    }

public:
    HRESULT FindColumn(const Index& index, std::size_t& out) const
    {
        if (index.byName) {
            // Names are compared without regard to case, and the first of any duplicates wins;
            // each stored UTF-8 name is converted for the comparison.
            for (std::size_t c = 0; c < data_.columns.size(); ++c)
                if (EqualNoCase16(Utf8ToUtf16(data_.columns[c].name), index.name)) {
                    out = c;
                    return S_OK;
                }
            return adErrItemNotFound;
        }
        if (index.number < 0 || static_cast<std::size_t>(index.number) >= data_.columns.size()) return adErrItemNotFound;
        out = static_cast<std::size_t>(index.number);
        return S_OK;
    }

private:
    // On a failed statement editing_ stays set, so the caller may retry or cancel.
    HRESULT FinishEdit()
    {
        if (!editing_) return S_OK;
        const std::size_t row = static_cast<std::size_t>(pos_);
        std::vector<StoredValue> values;
        std::string columns, marks;
        for (std::size_t c = 0; c < dirty_.size(); ++c) {
            if (!dirty_[c]) continue;
            if (isNew_) {
                // With dirty flags [false, true, true] on a new row, this gives INSERT INTO with
                // the last two quoted column names and VALUES (?, ?); a new row with no changes
                // uses DEFAULT VALUES.
                columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(data_.columns[c].name);
                marks += marks.empty() ? "?" : ", ?";
            } else {
                columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(data_.columns[c].name) + " = ?";
            }
            values.push_back(edit_[c]);
        }
        RowSet ignored;
        // The values bind in column order, matching the ? marks built above.
        if (isNew_) {
            const std::string sql = columns.empty()
                                        ? "INSERT INTO " + table_ + " DEFAULT VALUES"
                                        : "INSERT INTO " + table_ + " (" + columns + ") VALUES (" + marks + ")";
            if (const HRESULT hr = session_->Run(std::string_view(sql), values, ignored); FAILED(hr)) return hr;
            StoredValue id;
            id.kind = SQLITE_INTEGER;
            // The rowid is read straight after the insert, before any other statement runs on the
            // session.
            id.i = session_->LastInsertRowid();
            data_.rowids[row] = id.i;
            // Defaults and the key the table gave the row.
            RowSet fresh;
            // The fresh copy replaces the staged values only if exactly one row of the same width
            // comes back; otherwise the staged values stay.
            if (SUCCEEDED(session_->Run("SELECT * FROM " + table_ + " WHERE _rowid_ = ?", {id}, fresh)) &&
                fresh.rows.size() == 1 && fresh.rows[0].size() == edit_.size())
                edit_ = std::move(fresh.rows[0]);
        } else if (!columns.empty()) {
            StoredValue id;
            id.kind = SQLITE_INTEGER;
            id.i = data_.rowids[row];
            values.push_back(id);
            const std::string sql = "UPDATE " + table_ + " SET " + columns + " WHERE _rowid_ = ?";
            if (const HRESULT hr = session_->Run(std::string_view(sql), values, ignored); FAILED(hr)) return hr;
        }
        // An unchanged existing row runs no SQL but still ends editing here.
        data_.rows[row] = std::move(edit_);
        edit_.clear();
        editing_ = false;
        isNew_ = false;
        return S_OK;
    }

    // Shared with the connection; a write runs on whatever state the connection left it in.
    std::shared_ptr<Session> session_;
    // Holds the columns, the rows and, for an updatable set, one rowid for each row.
    RowSet data_;
    // False also after a statement that returned no rows.
    bool open_ = false;
    bool updatable_ = false;
    std::string table_;  // quoted
    // -1 is BOF, Count() is EOF.
    std::ptrdiff_t pos_ = 0;
    bool editing_ = false;
    // Separates an AddNew row, written by INSERT, from an edited row, written by UPDATE.
    bool isNew_ = false;
    // Where CancelUpdate returns after cancelling an AddNew.
    std::ptrdiff_t savedPos_ = 0;
    // Holds a full copy of the row being edited, one value per column.
    std::vector<StoredValue> edit_;
    // One flag per column; only flagged columns go into the SQL.
    std::vector<bool> dirty_;
};

HRESULT FieldImpl::get_Name(BSTR* name)
{
    if (!set_->IsOpen()) return adErrObjectClosed;
    // The name is converted from UTF-8 on every call.
    return Guard([&] { return HandBstr(Utf8ToUtf16(set_->ColumnAt(column_).name), name); });
}

// A staged change shows here before it is written.
HRESULT FieldImpl::get_Value(VARIANT* value)
{
    if (!value) return E_POINTER;
    const StoredValue* stored = nullptr;
    if (const HRESULT hr = set_->CurrentValue(column_, &stored); FAILED(hr)) return hr;
    return ToVariant(*stored, set_->ColumnAt(column_).info, value);
}

// The same rules as PutValue apply: the set must be updatable and have a current row.
HRESULT FieldImpl::put_Value(VARIANT value)
{
    return set_->PutValue(column_, value);
}

// The type reported may depend on the current row; see TypeAt.
HRESULT FieldImpl::get_Type(DataTypeEnum* type)
{
    if (!type) return E_POINTER;
    if (!set_->IsOpen()) return adErrObjectClosed;
    *type = set_->TypeAt(column_).type;
    return S_OK;
}

HRESULT FieldImpl::get_DefinedSize(LONG* size)
{
    if (!size) return E_POINTER;
    if (!set_->IsOpen()) return adErrObjectClosed;
    *size = set_->TypeAt(column_).definedSize;
    return S_OK;
}

// The size of text is its length in UTF-16 bytes ("abc" gives 6) and of a blob its byte count.
// Null gives 0, and numbers give the type's size, such as 4 for an integer.
HRESULT FieldImpl::get_ActualSize(LONG* size)
{
    if (!size) return E_POINTER;
    const StoredValue* stored = nullptr;
    if (const HRESULT hr = set_->CurrentValue(column_, &stored); FAILED(hr)) return hr;
    switch (stored->kind) {
    case SQLITE_NULL: *size = 0; break;
    case SQLITE_TEXT: *size = static_cast<LONG>(Utf8ToUtf16(stored->bytes).size() * 2); break;
    case SQLITE_BLOB: *size = static_cast<LONG>(stored->bytes.size()); break;
    default: *size = set_->TypeAt(column_).definedSize; break;
    }
    return S_OK;
}

HRESULT FieldsImpl::get_Count(LONG* count)
{
    if (!count) return E_POINTER;
    if (!set_->IsOpen()) return adErrObjectClosed;
    *count = static_cast<LONG>(set_->ColumnCount());
    return S_OK;
}

// Each call makes a new field object for the column found.
HRESULT FieldsImpl::get_Item(VARIANT index, Field** item)
{
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!set_->IsOpen()) return adErrObjectClosed;
    return Guard([&]() -> HRESULT {
        Index i;
        if (const HRESULT hr = ReadIndex(index, i); FAILED(hr)) return hr;
        std::size_t c = 0;
        if (const HRESULT hr = set_->FindColumn(i, c); FAILED(hr)) return hr;
        *item = FieldImpl::Make(set_, c).Detach();
        return S_OK;
    });
}

// Find: one criterion, "column op value".
bool LikeMatch(std::u16string_view text, std::u16string_view pattern)
{
    // Backtracking returns only to the last wildcard seen, which is enough because a wildcard
    // matches any run.
    std::size_t t = 0, p = 0, starP = std::u16string_view::npos, starT = 0;
    while (t < text.size()) {
        // "*" and "%" match any run, "?" and "_" one character, and letters compare without regard
        // to case; there is no escape.
        if (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p] == u'_' || ToUpper16(pattern[p]) == ToUpper16(text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%')) ++p;
    // Trailing wildcards match an empty tail, so "ab*" matches "ab".
    return p == pattern.size();
}

// One parsed Find condition.
struct Criterion {
    std::u16string column;
    std::u16string op;  // = <> < > <= >= LIKE
    // VT_BSTR for '...', VT_DATE for #...#, VT_R8 for a bare number.
    com::Variant value;
};

// Accepts only a single condition of the form column, operator, value; extra text after the value
// is rejected.
HRESULT ParseCriterion(std::u16string_view s, Criterion& out)
{
    std::size_t p = 0;
    auto spaces = [&] {
        while (p < s.size() && (s[p] == u' ' || s[p] == u'\t')) ++p;
    };
    spaces();
    // A bracketed name runs to the first "]" with no escape.
    if (p < s.size() && s[p] == u'[') {
        const std::size_t close = s.find(u']', p);
        if (close == std::u16string_view::npos) return adErrInvalidArgument;
        out.column.assign(s.substr(p + 1, close - p - 1));
        p = close + 1;
    } else {
        while (p < s.size() && s[p] != u' ' && s[p] != u'=' && s[p] != u'<' && s[p] != u'>') out.column += s[p++];
    }
    // When the name is not bracketed, it ends at a space or an operator character, so "Price>5"
    // works.
    if (out.column.empty()) return adErrInvalidArgument;
    spaces();
    // Two-character operators are tried first, so "<=" is not read as "<".
    if (s.substr(p, 2) == u"<=" || s.substr(p, 2) == u">=" || s.substr(p, 2) == u"<>") {
        out.op.assign(s.substr(p, 2));
        p += 2;
    } else if (p < s.size() && (s[p] == u'=' || s[p] == u'<' || s[p] == u'>')) {
        out.op.assign(1, s[p++]);
    } else if (s.size() - p >= 4 && EqualNoCase16(s.substr(p, 4), u"LIKE")) {
        out.op = u"LIKE";
        p += 4;
    } else {
        return adErrInvalidArgument;
    }
    spaces();
    std::u16string text;
    if (p < s.size() && (s[p] == u'\'' || s[p] == u'#')) {
        const char16_t quote = s[p++];
        bool closed = false;
        while (p < s.size()) {
            if (s[p] == quote) {
                // Only single quotes may be doubled; "#" ends a date at its first repeat.
                if (quote == u'\'' && p + 1 < s.size() && s[p + 1] == quote) {
                    text += quote;
                    p += 2;
                    continue;
                }
                closed = true;
                ++p;
                break;
            }
            text += s[p++];
        }
        if (!closed) return adErrInvalidArgument;
        com::BStr b(text);
        if (!b.Get() && !text.empty()) return E_OUTOFMEMORY;
        out.value.vt = VT_BSTR;
        out.value.bstrVal = b.Detach();
        // Date text is converted to VT_DATE with locale 0; text that is not a date is rejected.
        if (quote == u'#' && FAILED(VariantChangeType(&out.value, &out.value, 0, VT_DATE))) return adErrInvalidArgument;
    } else {
        while (p < s.size() && s[p] != u' ') text += s[p++];
        // An unquoted value runs to the next space and must convert to a number: "Price > 10.5"
        // works, "Name = Bob" does not.
        com::Variant t;
        t.vt = VT_BSTR;
        t.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!t.bstrVal) return E_OUTOFMEMORY;
        if (text.empty() || FAILED(VariantChangeType(&out.value, &t, 0, VT_R8))) return adErrInvalidArgument;
    }
    spaces();
    // Only spaces and tabs may follow the value.
    return p == s.size() ? S_OK : adErrInvalidArgument;
}

bool Matches(const VARIANT& field, const Criterion& c)
{
    // A null never matches, not even with "<>".
    if (field.vt == VT_NULL || field.vt == VT_EMPTY) return false;
    // Text and LIKE compare as text without regard to case. Dates and numbers compare as doubles,
    // since a VT_DATE converts to its day number.
    if (c.op == u"LIKE" || c.value.vt == VT_BSTR) {
        com::Variant a, b;
        if (FAILED(VariantChangeType(&a, &field, 0, VT_BSTR)) || FAILED(VariantChangeType(&b, &c.value, 0, VT_BSTR)))
            return false;
        if (c.op == u"LIKE") return LikeMatch(com::ViewOf(a.bstrVal), com::ViewOf(b.bstrVal));
        const int cmp = CompareNoCase16(com::ViewOf(a.bstrVal), com::ViewOf(b.bstrVal));
        if (c.op == u"=") return cmp == 0;
        if (c.op == u"<>") return cmp != 0;
        if (c.op == u"<") return cmp < 0;
        if (c.op == u">") return cmp > 0;
        if (c.op == u"<=") return cmp <= 0;
        // The parser produces no other operators, so the last case is ">=".
        return cmp >= 0;
    }
    // A field that will not convert never matches, so text "abc" against "> 5" is skipped.
    com::Variant a, b;
    if (FAILED(VariantChangeType(&a, &field, 0, VT_R8)) || FAILED(VariantChangeType(&b, &c.value, 0, VT_R8)))
        return false;
    const double x = a.dblVal, y = b.dblVal;
    if (c.op == u"=") return x == y;
    if (c.op == u"<>") return x != y;
    if (c.op == u"<") return x < y;
    if (c.op == u">") return x > y;
    if (c.op == u"<=") return x <= y;
    return x >= y;
}

HRESULT RecordsetImpl::Find(BSTR criteria, LONG skipRecords, SearchDirectionEnum direction, VARIANT start)
{
    if (!open_) return adErrObjectClosed;
    // A start bookmark is refused, as the existing note says.
    if (!IsMissing(start)) return adErrFeatureNotAvailable;  // bookmarks: not kept
    if (skipRecords < 0 || (direction != adSearchForward && direction != adSearchBackward)) return adErrInvalidArgument;
    // There must be a current row to search from.
    if (!HasCurrent()) return adErrNoCurrentRecord;
    return Guard([&]() -> HRESULT {
        Criterion c;
        if (const HRESULT hr = ParseCriterion(com::ViewOf(criteria), c); FAILED(hr)) return hr;
        std::size_t column = 0;
        Index index;
        index.byName = true;
        index.name = c.column;
        if (const HRESULT hr = FindColumn(index, column); FAILED(hr)) return hr;
        // The pending edit is written first, so the scan sees current values.
        if (const HRESULT hr = FinishEdit(); FAILED(hr)) return hr;
        const std::ptrdiff_t step = direction == adSearchForward ? 1 : -1;
        // The skip counts from the current row, and 0 includes it: from pos_ 2, a skip of 1
        // forward starts at 3.
        for (std::ptrdiff_t i = pos_ + step * skipRecords; i >= 0 && i < Count(); i += step) {
            com::Variant v;
            // Rows whose value will not convert are passed over.
            if (FAILED(ToVariant(data_.rows[static_cast<std::size_t>(i)][column], data_.columns[column].info, &v)))
                continue;
            if (Matches(v, c)) {
                pos_ = i;
                return S_OK;
            }
        }
        // No match leaves the set at EOF going forward or BOF going back, and still returns S_OK.
        pos_ = step > 0 ? Count() : -1;
        return S_OK;
    });
}

// The recordset is read-only, and closed when the statement returned no rows. out must not be
// null; callers check.
HRESULT HandRecordset(std::shared_ptr<Session> session, RowSet rows, _Recordset** out)
{
    ComPtr<RecordsetImpl> set = RecordsetImpl::Make();
    set->Fill(std::move(session), std::move(rows));
    *out = set.Detach();
    return S_OK;
}

HRESULT ConnectionImpl::Execute(BSTR commandText, VARIANT* recordsAffected, LONG options, _Recordset** recordset)
{
    // The out pointer is cleared before any failure can return.
    if (recordset) *recordset = nullptr;
    if (!session_) return adErrObjectClosed;
    return Guard([&]() -> HRESULT {
        std::u16string sql;
        if (const HRESULT hr = ResolveSql(*session_, com::ViewOf(commandText), CommandKind(options, adCmdText), sql);
            FAILED(hr))
            return hr;
        RowSet rows;
        if (const HRESULT hr = session_->Run(sql, {}, rows); FAILED(hr)) return hr;
        // The count is the statement's change count, also when the statement returns rows.
        if (recordsAffected) {
            VariantClear(recordsAffected);
            recordsAffected->vt = VT_I4;
            recordsAffected->lVal = rows.changes;
        }
        // A null recordset pointer means the caller wants no rows back.
        if (!recordset) return S_OK;
        return HandRecordset(session_, std::move(rows), recordset);
    });
}

// ---------------------------------------------------------------------------

class ParameterImpl final
    : public com::ComObject<ParameterImpl, DispatchStub<_Parameter>, com::Alias<IDispatch, DispatchStub<_Parameter>>> {
public:
    // The name is stored as given; duplicates and empty names are allowed.
    HRESULT get_Name(BSTR* name) override { return Guard([&] { return HandBstr(name_, name); }); }
    HRESULT put_Name(BSTR name) override
    {
        return Guard([&] {
            name_.assign(com::ViewOf(name));
            return S_OK;
        });
    }
    HRESULT get_Value(VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        return VariantCopy(value, &value_);
    }
    // The value is copied through any VT_BYREF, so the stored value does not point into the
    // caller's memory.
    HRESULT put_Value(VARIANT value) override { return VariantCopyInd(&value_, &value); }
    HRESULT get_Type(DataTypeEnum* type) override
    {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    // Any type is accepted; ParameterValue leaves the value as given for types it does not list.
    HRESULT put_Type(DataTypeEnum type) override
    {
        type_ = type;
        return S_OK;
    }
    HRESULT get_Direction(ParameterDirectionEnum* direction) override
    {
        if (!direction) return E_POINTER;
        *direction = direction_;
        return S_OK;
    }
    HRESULT put_Direction(ParameterDirectionEnum direction) override
    {
        // Stored queries give no values back: only input parameters exist here.
        if (direction != adParamInput && direction != adParamUnknown) return adErrFeatureNotAvailable;
        direction_ = direction;
        return S_OK;
    }
    HRESULT get_Size(LONG* size) override
    {
        if (!size) return E_POINTER;
        *size = size_;
        return S_OK;
    }
    HRESULT put_Size(LONG size) override
    {
        // Negative sizes are rejected.
        if (size < 0) return adErrInvalidArgument;
        size_ = size;
        return S_OK;
    }

private:
    // An empty name cannot be looked up by name.
    std::u16string name_;
    com::Variant value_;
    DataTypeEnum type_ = adEmpty;
    // Starts as input, the only direction with a value to send.
    ParameterDirectionEnum direction_ = adParamInput;
    LONG size_ = 0;
};

// Parameters are kept in Append order, which is the order they bind to the ? marks in Execute. Any
// object with _Parameter is taken, not only ParameterImpl.
class ParametersImpl final
    : public com::ComObject<ParametersImpl, DispatchStub<Parameters>, com::Alias<IDispatch, DispatchStub<Parameters>>> {
public:
    HRESULT get_Count(LONG* count) override
    {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    // CopyTo hands the caller its own reference.
    HRESULT get_Item(VARIANT index, _Parameter** item) override
    {
        if (!item) return E_POINTER;
        *item = nullptr;
        return Guard([&]() -> HRESULT {
            std::size_t k = 0;
            if (const HRESULT hr = Locate(index, k); FAILED(hr)) return hr;
            return items_[k].CopyTo(item);
        });
    }
    // The same object may be appended more than once.
    HRESULT Append(IDispatch* object) override
    {
        if (!object) return adErrInvalidArgument;
        return Guard([&]() -> HRESULT {
            ComPtr<_Parameter> p;
            if (FAILED(object->QueryInterface(IidOf<_Parameter>, p.ReleaseAndGetVoidAddressOf())))
                return adErrInvalidArgument;
            items_.push_back(std::move(p));
            return S_OK;
        });
    }
    HRESULT Delete(VARIANT index) override
    {
        return Guard([&]() -> HRESULT {
            std::size_t k = 0;
            if (const HRESULT hr = Locate(index, k); FAILED(hr)) return hr;
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(k));
            return S_OK;
        });
    }
    // Parameters are not read from the query, so there is nothing to refresh.
    HRESULT Refresh() override { return S_OK; }

    const std::vector<ComPtr<_Parameter>>& Items() const { return items_; }
    void Clear() { items_.clear(); }

private:
    // Numbers count from zero. Names compare without regard to case, each read back through the
    // item's own get_Name.
    HRESULT Locate(const VARIANT& index, std::size_t& out)
    {
        Index i;
        if (const HRESULT hr = ReadIndex(index, i); FAILED(hr)) return hr;
        if (!i.byName) {
            if (i.number < 0 || static_cast<std::size_t>(i.number) >= items_.size()) return adErrItemNotFound;
            out = static_cast<std::size_t>(i.number);
            return S_OK;
        }
        for (std::size_t k = 0; k < items_.size(); ++k) {
            com::BStr name;
            // An empty name never matches, even an item that has no name.
            if (SUCCEEDED(items_[k]->get_Name(name.ReleaseAndGetAddressOf())) && !i.name.empty() &&
                EqualNoCase16(name.View(), i.name)) {
                out = k;
                return S_OK;
            }
        }
        return adErrItemNotFound;
    }

    // Holds counted references to the items.
    std::vector<ComPtr<_Parameter>> items_;
};

class CommandImpl final
    : public com::ComObject<CommandImpl, DispatchStub<_Command>, com::Alias<IDispatch, DispatchStub<_Command>>> {
public:
    // A stored query's command: its SQL on the catalog's connection.
    void SetStored(ComPtr<_Connection> connection, std::u16string sql)
    {
        // The command shares the catalog's connection.
        connection_ = std::move(connection);
        text_ = std::move(sql);
        type_ = adCmdStoredProc;
        // stored_ marks text_ as SQL already, not a name to look up; put_CommandText clears it.
        stored_ = true;
    }

    HRESULT get_ActiveConnection(_Connection** connection) override
    {
        if (!connection) return E_POINTER;
        return connection_.CopyTo(connection);
    }
    // A null pointer detaches. An object from elsewhere is accepted here but fails at Execute
    // through SessionOf.
    HRESULT putref_ActiveConnection(_Connection* connection) override
    {
        connection_ = connection;
        return S_OK;
    }
    HRESULT get_CommandText(BSTR* text) override { return Guard([&] { return HandBstr(text_, text); }); }
    // New text is always resolved by kind again.
    HRESULT put_CommandText(BSTR text) override
    {
        return Guard([&] {
            text_.assign(com::ViewOf(text));
            stored_ = false;
            return S_OK;
        });
    }
    HRESULT get_CommandType(CommandTypeEnum* type) override
    {
        if (!type) return E_POINTER;
        *type = type_;
        return S_OK;
    }
    // Any value is taken; CommandKind runs unknown kinds as text.
    HRESULT put_CommandType(CommandTypeEnum type) override
    {
        type_ = type;
        return S_OK;
    }
    // Values given as an argument take precedence over the Parameters collection, and only the
    // collection's values are converted to their declared types.
    HRESULT Execute(VARIANT* recordsAffected, VARIANT* parameters, LONG options, _Recordset** recordset) override
    {
        if (recordset) *recordset = nullptr;
        return Guard([&]() -> HRESULT {
            std::shared_ptr<Session> session;
            if (const HRESULT hr = SessionOf(connection_.Get(), session); FAILED(hr)) return hr;
            std::u16string sql;
            const LONG kind = CommandKind(options, type_);
            // A stored command skips the name lookup; if its kind is changed to text, the same SQL
            // runs through ResolveSql unchanged.
            if (stored_ && kind == adCmdStoredProc)
                sql = text_;
            else if (const HRESULT hr = ResolveSql(*session, text_, kind, sql); FAILED(hr))
                return hr;

            std::vector<StoredValue> values;
            if (parameters && !IsMissing(*parameters)) {
                if (const HRESULT hr = ValuesOfArgument(*parameters, values); FAILED(hr)) return hr;
            } else if (params_) {
                for (const auto& p : params_->Items()) {
                    DataTypeEnum type = adEmpty;
                    com::Variant v;
                    if (const HRESULT hr = p->get_Type(&type); FAILED(hr)) return hr;
                    if (const HRESULT hr = p->get_Value(&v); FAILED(hr)) return hr;
                    StoredValue stored;
                    // Each value is converted to its parameter's declared type: a BSTR "42" for an
                    // adInteger parameter binds as an integer.
                    if (const HRESULT hr = ParameterValue(type, v, stored); FAILED(hr)) return hr;
                    values.push_back(std::move(stored));
                }
            }
            RowSet rows;
            if (const HRESULT hr = session->Run(sql, values, rows); FAILED(hr)) return hr;
            // The count is the statement's change count.
            if (recordsAffected) {
                VariantClear(recordsAffected);
                recordsAffected->vt = VT_I4;
                recordsAffected->lVal = rows.changes;
            }
            if (!recordset) return S_OK;
            return HandRecordset(std::move(session), std::move(rows), recordset);
        });
    }
    // The new parameter is not added to Parameters; the caller still has to Append it.
    HRESULT CreateParameter(BSTR name, DataTypeEnum type, ParameterDirectionEnum direction, LONG size, VARIANT value,
                            _Parameter** parameter) override
    {
        if (!parameter) return E_POINTER;
        *parameter = nullptr;
        return Guard([&]() -> HRESULT {
            ComPtr<ParameterImpl> p = ParameterImpl::Make();
            // Setting the name and type cannot fail, so their results are not checked.
            p->put_Name(name);
            p->put_Type(type);
            if (const HRESULT hr = p->put_Direction(direction); FAILED(hr)) return hr;
            if (const HRESULT hr = p->put_Size(size); FAILED(hr)) return hr;
            if (!IsMissing(value))
                if (const HRESULT hr = p->put_Value(value); FAILED(hr)) return hr;
            *parameter = p.Detach();
            return S_OK;
        });
    }
    // The collection is made once and kept, so each call returns the same one that Execute reads.
    HRESULT get_Parameters(Parameters** parameters) override
    {
        if (!parameters) return E_POINTER;
        *parameters = nullptr;
        return Guard([&] {
            if (!params_) params_ = ParametersImpl::Make();
            *parameters = params_.Get();
            params_->AddRef();
            return S_OK;
        });
    }

private:
    // The argument is either one value or a one-dimensional array of VARIANTs; an array of another
    // element type goes to FromVariant as a single value.
    static HRESULT ValuesOfArgument(const VARIANT& argument, std::vector<StoredValue>& out)
    {
        com::Variant v;
        if (const HRESULT hr = VariantCopyInd(&v, &argument); FAILED(hr)) return hr;
        if (v.vt != (VT_ARRAY | VT_VARIANT)) {
            StoredValue s;
            if (const HRESULT hr = FromVariant(v, s); FAILED(hr)) return hr;
            out.push_back(std::move(s));
            return S_OK;
        }
        if (SafeArrayGetDim(v.parray) != 1) return adErrInvalidArgument;
        // Bounds are read as stored: a lower bound of 1 with an upper bound of 2 gives two values
        // in order. If the bounds cannot be read, these starting values mean no values are added.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v.parray, 1, &lo);
        SafeArrayGetUBound(v.parray, 1, &hi);
        for (LONG i = lo; i <= hi; ++i) {
            com::Variant item;
            if (const HRESULT hr = SafeArrayGetElement(v.parray, &i, &item); FAILED(hr)) return hr;
            StoredValue s;
            if (const HRESULT hr = FromVariant(item, s); FAILED(hr)) return hr;
            out.push_back(std::move(s));
        }
        return S_OK;
    }

    // Null until putref_ActiveConnection or SetStored supplies one; Execute then fails through
    // SessionOf.
    ComPtr<_Connection> connection_;
    std::u16string text_;
    CommandTypeEnum type_ = adCmdUnknown;
    bool stored_ = false;
    // Stays null until get_Parameters is first called.
    ComPtr<ParametersImpl> params_;
};

// ---------------------------------------------------------------------------
// ADOX: the stored queries

template <class I> class QueryItemImpl final
    : public com::ComObject<QueryItemImpl<I>, DispatchStub<I>, com::Alias<IDispatch, DispatchStub<I>>> {
public:
    // The item keeps a copy of the query as read when it was looked up, so later changes to the
    // stored query do not reach it.
    QueryItemImpl(ComPtr<_Connection> connection, StoredQuery query)
        : connection_(std::move(connection)), query_(std::move(query))
    {
    }
    // Each call makes a new command holding the SQL on the same connection, returned as
    // VT_DISPATCH through _Command.
    HRESULT get_Command(VARIANT* command) override
    {
        if (!command) return E_POINTER;
        VariantInit(command);
        return Guard([&] {
            ComPtr<CommandImpl> c = CommandImpl::Make();
            c->SetStored(connection_, query_.sql);
            command->vt = VT_DISPATCH;
            command->pdispVal = static_cast<_Command*>(c.Detach());
            return S_OK;
        });
    }
    HRESULT get_Name(BSTR* name) override { return Guard([&] { return HandBstr(query_.name, name); }); }

private:
    ComPtr<_Connection> connection_;
    StoredQuery query_;
};

// kView picks views when true and procedures when false from one stored-query list. Nothing is
// cached: each call reads through the connection again, so numbers may shift after an Append or a
// Delete.
template <class C, class I, bool kView> class QueryCollectionImpl final
    : public com::ComObject<QueryCollectionImpl<C, I, kView>, DispatchStub<C>, com::Alias<IDispatch, DispatchStub<C>>> {
public:
    explicit QueryCollectionImpl(ComPtr<_Connection> connection) : connection_(std::move(connection)) {}

    // The count is the length of the filtered list, so it reads every stored query on each call.
    HRESULT get_Count(LONG* count) override
    {
        if (!count) return E_POINTER;
        return Guard([&]() -> HRESULT {
            std::vector<StoredQuery> list;
            if (const HRESULT hr = Load(list); FAILED(hr)) return hr;
            *count = static_cast<LONG>(list.size());
            return S_OK;
        });
    }
    HRESULT get_Item(VARIANT index, I** item) override
    {
        if (!item) return E_POINTER;
        *item = nullptr;
        return Guard([&]() -> HRESULT {
            Index i;
            if (const HRESULT hr = ReadIndex(index, i); FAILED(hr)) return hr;
            // The search covers only this collection's kind.
            if (i.byName) {
                // By name, one row of the catalog is read, not all of it.
                std::shared_ptr<Session> session;
                if (const HRESULT hr = SessionOf(connection_.Get(), session); FAILED(hr)) return hr;
                StoredQuery found;
                if (const HRESULT hr = session->FindQuery(i.name, kView, found); FAILED(hr)) return hr;
                *item = QueryItemImpl<I>::Make(connection_, std::move(found)).Detach();
                return S_OK;
            }
            std::vector<StoredQuery> list;
            if (const HRESULT hr = Load(list); FAILED(hr)) return hr;
            for (std::size_t k = 0; k < list.size(); ++k) {
                // Negative numbers never match and end in adErrItemNotFound.
                if (static_cast<std::size_t>(i.number) == k && i.number >= 0) {
                    *item = QueryItemImpl<I>::Make(connection_, std::move(list[k])).Detach();
                    return S_OK;
                }
            }
            return adErrItemNotFound;
        });
    }
    // Only the command's text is stored; its type and parameters are not kept.
    HRESULT Append(BSTR name, IDispatch* command) override
    {
        if (!command) return adErrInvalidArgument;
        return Guard([&]() -> HRESULT {
            std::shared_ptr<Session> session;
            if (const HRESULT hr = SessionOf(connection_.Get(), session); FAILED(hr)) return hr;
            ComPtr<_Command> c;
            if (FAILED(command->QueryInterface(IidOf<_Command>, c.ReleaseAndGetVoidAddressOf())))
                return adErrInvalidArgument;
            com::BStr text;
            if (const HRESULT hr = c->get_CommandText(text.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
            // The name goes through exactly as given.
            return session->AddQuery(com::ViewOf(name), kView, text.View());
        });
    }
    // Matching is limited to this kind; a name matches without regard to case, and a negative
    // number never matches.
    HRESULT Delete(VARIANT index) override
    {
        return Guard([&]() -> HRESULT {
            std::vector<StoredQuery> list;
            if (const HRESULT hr = Load(list); FAILED(hr)) return hr;
            Index i;
            if (const HRESULT hr = ReadIndex(index, i); FAILED(hr)) return hr;
            for (std::size_t k = 0; k < list.size(); ++k) {
                if (i.byName ? EqualNoCase16(list[k].name, i.name) : static_cast<std::size_t>(i.number) == k) {
                    std::shared_ptr<Session> session;
                    if (const HRESULT hr = SessionOf(connection_.Get(), session); FAILED(hr)) return hr;
                    // The query is deleted by its stored spelling.
                    return session->DeleteQuery(list[k].name);
                }
            }
            return adErrItemNotFound;
        });
    }
    HRESULT Refresh() override { return S_OK; }

private:
    HRESULT Load(std::vector<StoredQuery>& out)
    {
        std::shared_ptr<Session> session;
        if (const HRESULT hr = SessionOf(connection_.Get(), session); FAILED(hr)) return hr;
        std::vector<StoredQuery> all;
        if (const HRESULT hr = session->LoadQueries(all); FAILED(hr)) return hr;
        out.clear();
        // Queries of the other kind are dropped here.
        for (auto& q : all)
            if (q.view == kView) out.push_back(std::move(q));
        return S_OK;
    }

    ComPtr<_Connection> connection_;
};

using ProceduresImpl = QueryCollectionImpl<Procedures, Procedure, false>;
using ViewsImpl = QueryCollectionImpl<Views, View, true>;

// Procedures and Views share the one active connection held here, so changing it affects only
// collections fetched afterward.
class CatalogImpl final
    : public com::ComObject<CatalogImpl, DispatchStub<_Catalog>, com::Alias<IDispatch, DispatchStub<_Catalog>>> {
public:
    using Base = com::ComObject<CatalogImpl, DispatchStub<_Catalog>, com::Alias<IDispatch, DispatchStub<_Catalog>>>;

    HRESULT get_Procedures(Procedures** procedures) override
    {
        if (!procedures) return E_POINTER;
        *procedures = nullptr;
        // Without an active connection no collection is made.
        if (!connection_) return adErrInvalidConnection;
        return Guard([&] {
            *procedures = ProceduresImpl::Make(connection_).Detach();
            return S_OK;
        });
    }
    HRESULT get_Views(Views** views) override
    {
        if (!views) return E_POINTER;
        *views = nullptr;
        if (!connection_) return adErrInvalidConnection;
        return Guard([&] {
            *views = ViewsImpl::Make(connection_).Detach();
            return S_OK;
        });
    }
    // The caller gets its own reference as VT_DISPATCH, or VT_EMPTY when no connection is set.
    HRESULT get_ActiveConnection(VARIANT* connection) override
    {
        if (!connection) return E_POINTER;
        VariantInit(connection);
        if (!connection_) return S_OK;
        connection->vt = VT_DISPATCH;
        connection->pdispVal = connection_.Get();
        connection_->AddRef();
        return S_OK;
    }
    HRESULT put_ActiveConnection(VARIANT connection) override
    {
        return Guard([&]() -> HRESULT {
            com::Variant v;
            if (const HRESULT hr = VariantCopyInd(&v, &connection); FAILED(hr)) return hr;
            // A connection string opens a new connection owned by the catalog alone; if Open
            // fails, the previous connection stays.
            if (v.vt == VT_BSTR) {
                ComPtr<ConnectionImpl> c = ConnectionImpl::Make();
                if (const HRESULT hr = c->Open(v.bstrVal, nullptr, nullptr, adOptionUnspecified); FAILED(hr))
                    return hr;
                connection_ = ComPtr<_Connection>(c.Get());
                return S_OK;
            }
            // An object must pass the checks in Take.
            if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return adErrInvalidArgument;
            return Take(v.punkVal);
        });
    }
    HRESULT putref_ActiveConnection(IDispatch* connection) override
    {
        return Guard([&] { return Take(connection); });
    }
    // The file is opened with true as Open's second argument, and never read-only whatever Mode
    // says. The new connection becomes both the active connection and the out value.
    HRESULT Create(BSTR connectString, VARIANT* connection) override
    {
        if (!connection) return E_POINTER;
        return Guard([&]() -> HRESULT {
            const std::u16string text(com::ViewOf(connectString));
            Target target;
            if (const HRESULT hr = ReadConnectionString(text, target); FAILED(hr)) return hr;
            auto session = std::make_shared<Session>();
            if (const HRESULT hr = session->Open(target.path, true, false); FAILED(hr)) return hr;
            ComPtr<ConnectionImpl> c = ConnectionImpl::Make();
            c->Attach(std::move(session), ShownConnectionString(text, target.props));
            connection_ = ComPtr<_Connection>(c.Get());
            // Any earlier content of the out VARIANT is released first.
            VariantClear(connection);
            connection->vt = VT_DISPATCH;
            connection->pdispVal = static_cast<_Connection*>(c.Detach());
            return S_OK;
        });
    }

private:
    // A null pointer detaches. Anything else must be a _Connection with an open session; otherwise
    // the previous connection stays.
    HRESULT Take(IUnknown* object)
    {
        if (!object) {
            connection_ = nullptr;
            return S_OK;
        }
        ComPtr<_Connection> c;
        if (FAILED(object->QueryInterface(IidOf<_Connection>, c.ReleaseAndGetVoidAddressOf())))
            return adErrInvalidConnection;
        std::shared_ptr<Session> session;
        if (const HRESULT hr = SessionOf(c.Get(), session); FAILED(hr)) return hr;
        connection_ = std::move(c);
        return S_OK;
    }

    ComPtr<_Connection> connection_;
};

// Each BuiltInClass pairs a class id with the factory that makes its object.
const com::BuiltInClass kConnectionClass{CLSID_Connection, com::CreateClassFactory<ConnectionImpl>};
const com::BuiltInClass kCommandClass{CLSID_Command, com::CreateClassFactory<CommandImpl>};
const com::BuiltInClass kRecordsetClass{CLSID_Recordset, com::CreateClassFactory<RecordsetImpl>};
// The catalog's own Create (ADOX's method) hides the factory's.
struct CatalogMaker {
    // Forwards to the base class's create function, which the catalog's own Create hides.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) noexcept
    {
        return CatalogImpl::Base::Create(outer, riid, ppv);
    }
};
const com::BuiltInClass kCatalogClass{CLSID_Catalog, com::CreateClassFactory<CatalogMaker>};

}  // namespace

}  // namespace adodb::detail

void adodb::RegisterObjectClasses() noexcept
{
    // The classes are registered as the library loads; this call only needs
    // to exist.
}
