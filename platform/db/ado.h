// The ADO and ADOX subset this system calls, over SQLite: a connection opened
// with a Jet connection string, a catalog whose Procedures and Views hold the
// stored queries of the database, commands with positional parameters, and
// record sets with typed fields.
//
// The class and interface identifiers are ADO's own; Connection, Catalog,
// Command and Recordset are created with CoCreateInstance through the
// process's class table (they are built in as long as this library is
// loaded). Members are declared with ADO's names and results, only those the
// callers use. IDispatch is there for the interfaces' shape (ADO hands some
// of them over in a VARIANT); it has no members.
//
// How it maps onto SQLite (docs/formats/luminaire-database.md):
// - "Data Source" names the SQLite file. Provider must be
//   Microsoft.Jet.OLEDB.4.0 or absent. The password keys are accepted and not
//   used: the files are not encrypted. Connection::Open never creates a file;
//   Catalog::Create does.
// - Stored queries live in the table kStoredQueryTable (name, kind, sql).
//   Names compare case-insensitively; one name is one query, procedure or
//   view. A query is checked when it is appended: one SQL statement that
//   SQLite can prepare, else DB_E_ERRORSINCOMMAND and nothing is stored.
// - Parameters are bound to the "?" placeholders in order (sqlite3_bind_*);
//   their values never become SQL text. Fewer values than placeholders give
//   DB_E_PARAMNOTOPTIONAL, more give E_INVALIDARG.
// - A record set holds all its rows once opened (a static cursor in every
//   case: RecordCount is the row count, every move works). A field's value
//   follows the column's declared type as Jet gives it; see FieldTypeOf.
//   A stored value that does not fit its declared type is converted as
//   VariantChangeType does, or its read fails (DISP_E_TYPEMISMATCH,
//   DISP_E_OVERFLOW); the other fields of the row stay readable.
// - A record set opened with a lock type other than read-only on
//   "SELECT * FROM <table> [WHERE ...]" can be written: AddNew, Delete,
//   field writes and Update go to that table's rows by rowid. Moving off a
//   changed row writes it first, as ADO does. Delete removes the row from
//   the set at once; the next row becomes current.
// - ATTACH and DETACH are refused in every statement: a stored query cannot
//   reach other files.
// - What one statement may read is bounded (session.h): 1,000,000 rows,
//   128 MiB in one value, 256 MiB for all its rows, 1 MiB of SQL text, and
//   the connection's CommandTimeout (30 s unless set) of running time.
//   Beyond a bound the statement stops with DB_E_ABORTLIMITREACHED and an
//   error object that names the file, the statement and the bound; no value
//   beyond its bound is ever copied.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/oleauto.h"

// ---------------------------------------------------------------------------
// Enumerations (ADO's values)

using CursorTypeEnum = LONG;
inline constexpr CursorTypeEnum adOpenUnspecified = -1;
inline constexpr CursorTypeEnum adOpenForwardOnly = 0;
inline constexpr CursorTypeEnum adOpenKeyset = 1;
inline constexpr CursorTypeEnum adOpenDynamic = 2;
inline constexpr CursorTypeEnum adOpenStatic = 3;

using LockTypeEnum = LONG;
inline constexpr LockTypeEnum adLockUnspecified = -1;
inline constexpr LockTypeEnum adLockReadOnly = 1;
inline constexpr LockTypeEnum adLockPessimistic = 2;
inline constexpr LockTypeEnum adLockOptimistic = 3;
inline constexpr LockTypeEnum adLockBatchOptimistic = 4;

using CommandTypeEnum = LONG;
inline constexpr CommandTypeEnum adCmdUnspecified = -1;
inline constexpr CommandTypeEnum adCmdText = 1;
inline constexpr CommandTypeEnum adCmdTable = 2;
inline constexpr CommandTypeEnum adCmdStoredProc = 4;
inline constexpr CommandTypeEnum adCmdUnknown = 8;

using DataTypeEnum = LONG;
inline constexpr DataTypeEnum adEmpty = 0;
inline constexpr DataTypeEnum adSmallInt = 2;
inline constexpr DataTypeEnum adInteger = 3;
inline constexpr DataTypeEnum adSingle = 4;
inline constexpr DataTypeEnum adDouble = 5;
inline constexpr DataTypeEnum adCurrency = 6;
inline constexpr DataTypeEnum adDate = 7;
inline constexpr DataTypeEnum adBSTR = 8;
inline constexpr DataTypeEnum adError = 10;
inline constexpr DataTypeEnum adBoolean = 11;
inline constexpr DataTypeEnum adVariant = 12;
inline constexpr DataTypeEnum adUnsignedTinyInt = 17;
inline constexpr DataTypeEnum adBigInt = 20;
inline constexpr DataTypeEnum adBinary = 128;
inline constexpr DataTypeEnum adChar = 129;
inline constexpr DataTypeEnum adWChar = 130;
inline constexpr DataTypeEnum adVarChar = 200;
inline constexpr DataTypeEnum adLongVarChar = 201;
inline constexpr DataTypeEnum adVarWChar = 202;
inline constexpr DataTypeEnum adLongVarWChar = 203;
inline constexpr DataTypeEnum adVarBinary = 204;
inline constexpr DataTypeEnum adLongVarBinary = 205;

using ParameterDirectionEnum = LONG;
inline constexpr ParameterDirectionEnum adParamUnknown = 0;
inline constexpr ParameterDirectionEnum adParamInput = 1;
inline constexpr ParameterDirectionEnum adParamOutput = 2;
inline constexpr ParameterDirectionEnum adParamInputOutput = 3;
inline constexpr ParameterDirectionEnum adParamReturnValue = 4;

using SearchDirectionEnum = LONG;
inline constexpr SearchDirectionEnum adSearchForward = 1;
inline constexpr SearchDirectionEnum adSearchBackward = -1;

using AffectEnum = LONG;
inline constexpr AffectEnum adAffectCurrent = 1;

using PositionEnum = LONG;
inline constexpr PositionEnum adPosUnknown = -1;
inline constexpr PositionEnum adPosBOF = -2;
inline constexpr PositionEnum adPosEOF = -3;

using ObjectStateEnum = LONG;
inline constexpr ObjectStateEnum adStateClosed = 0;
inline constexpr ObjectStateEnum adStateOpen = 1;

inline constexpr LONG adOptionUnspecified = -1;

// ---------------------------------------------------------------------------
// Results: the OLE DB and ADO codes this layer gives

// ADO's own errors are FACILITY_CONTROL (0xA) with the ADO error number.
constexpr HRESULT MakeAdoError(unsigned number)
{
    return MAKE_HRESULT(SEVERITY_ERROR, 0xA, number);
}
inline constexpr HRESULT adErrInvalidArgument = MakeAdoError(3001);
inline constexpr HRESULT adErrNoCurrentRecord = MakeAdoError(3021);      // BOF or EOF
inline constexpr HRESULT adErrFeatureNotAvailable = MakeAdoError(3251);  // e.g. writing a read-only set
inline constexpr HRESULT adErrItemNotFound = MakeAdoError(3265);         // no such name or index
inline constexpr HRESULT adErrObjectInCollection = MakeAdoError(3367);   // the name is taken
inline constexpr HRESULT adErrDataConversion = MakeAdoError(3421);
inline constexpr HRESULT adErrObjectClosed = MakeAdoError(3704);
inline constexpr HRESULT adErrObjectOpen = MakeAdoError(3705);
inline constexpr HRESULT adErrProviderNotFound = MakeAdoError(3706);
inline constexpr HRESULT adErrInvalidConnection = MakeAdoError(3709);

inline constexpr HRESULT DB_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x80040E10u);  // a "?" without value
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14u);   // SQL SQLite refuses
// A value the column cannot hold (a text longer than its defined size).
inline constexpr HRESULT DB_E_ERRORSOCCURRED = static_cast<HRESULT>(0x80040E21u);
inline constexpr HRESULT DB_E_INTEGRITYVIOLATION = static_cast<HRESULT>(0x80040E2Fu);
inline constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37u);
// A statement met a bound of what one load may read or how long it may run.
inline constexpr HRESULT DB_E_ABORTLIMITREACHED = static_cast<HRESULT>(0x80040E31u);
// A connection string that is not "key=value;" pairs.
inline constexpr HRESULT DB_E_BADINITSTRING = static_cast<HRESULT>(0x80040E73u);
inline constexpr HRESULT XACT_E_NOTRANSACTION = static_cast<HRESULT>(0x8004D00Eu);

// ---------------------------------------------------------------------------
// Interfaces

struct _Connection;
struct _Command;
struct _Recordset;
struct _Parameter;
struct Parameters;
struct Field;
struct Fields;
struct Procedure;
struct Procedures;
struct View;
struct Views;

struct _Connection : IDispatch {
    static constexpr IID kIid{0x00000550, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_ConnectionString(BSTR* text) = 0;
    virtual HRESULT put_ConnectionString(BSTR text) = 0;
    // The seconds one statement may run (default 30); 1 and more, else
    // adErrInvalidArgument: no statement runs without a bound.
    virtual HRESULT get_CommandTimeout(LONG* seconds) = 0;
    virtual HRESULT put_CommandTimeout(LONG seconds) = 0;
    virtual HRESULT Close() = 0;
    // Runs one SQL statement; *recordset is the rows (a closed set for a
    // statement that returns none). recordsAffected may be null.
    virtual HRESULT Execute(BSTR commandText, VARIANT* recordsAffected, LONG options, _Recordset** recordset) = 0;
    virtual HRESULT BeginTrans(LONG* level) = 0;
    virtual HRESULT CommitTrans() = 0;
    virtual HRESULT RollbackTrans() = 0;
    // An empty connection string takes the one set before. The user and
    // password arguments are accepted and not used.
    virtual HRESULT Open(BSTR connectionString, BSTR userId, BSTR password, LONG options) = 0;
    virtual HRESULT get_State(LONG* state) = 0;

protected:
    ~_Connection() = default;
};

struct _Parameter : IDispatch {
    static constexpr IID kIid{0x0000050C, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT put_Value(VARIANT value) = 0;
    virtual HRESULT get_Type(DataTypeEnum* type) = 0;
    virtual HRESULT put_Type(DataTypeEnum type) = 0;
    virtual HRESULT get_Direction(ParameterDirectionEnum* direction) = 0;
    virtual HRESULT put_Direction(ParameterDirectionEnum direction) = 0;
    virtual HRESULT get_Size(LONG* size) = 0;
    virtual HRESULT put_Size(LONG size) = 0;

protected:
    ~_Parameter() = default;
};

struct Parameters : IDispatch {
    static constexpr IID kIid{0x0000050D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Count(LONG* count) = 0;
    // By zero-based index (any integer VARIANT) or by name.
    virtual HRESULT get_Item(VARIANT index, _Parameter** item) = 0;
    // The object must be a parameter of this library (CreateParameter).
    virtual HRESULT Append(IDispatch* object) = 0;
    virtual HRESULT Delete(VARIANT index) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~Parameters() = default;
};

struct _Command : IDispatch {
    static constexpr IID kIid{0x0000054E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_ActiveConnection(_Connection** connection) = 0;
    virtual HRESULT putref_ActiveConnection(_Connection* connection) = 0;
    virtual HRESULT get_CommandText(BSTR* text) = 0;
    virtual HRESULT put_CommandText(BSTR text) = 0;
    virtual HRESULT get_CommandType(CommandTypeEnum* type) = 0;
    virtual HRESULT put_CommandType(CommandTypeEnum type) = 0;
    // options: adCmdText runs the text as SQL; adCmdStoredProc runs the
    // stored query the text names (or the text itself when it names none);
    // adCmdTable reads the table the text names; -1 takes the command type.
    // parameters, when given, is one value or an array of values that
    // replaces the values of the Parameters collection for this run.
    virtual HRESULT Execute(VARIANT* recordsAffected, VARIANT* parameters, LONG options,
                            _Recordset** recordset) = 0;
    virtual HRESULT CreateParameter(BSTR name, DataTypeEnum type, ParameterDirectionEnum direction, LONG size,
                                    VARIANT value, _Parameter** parameter) = 0;
    virtual HRESULT get_Parameters(Parameters** parameters) = 0;

protected:
    ~_Command() = default;
};

struct Field : IDispatch {
    static constexpr IID kIid{0x00000569, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The value of the current row; VT_NULL for a NULL column.
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // Into the current row of a writable set, converted to the column's type.
    virtual HRESULT put_Value(VARIANT value) = 0;
    virtual HRESULT get_Type(DataTypeEnum* type) = 0;
    virtual HRESULT get_DefinedSize(LONG* size) = 0;
    virtual HRESULT get_ActualSize(LONG* size) = 0;

protected:
    ~Field() = default;
};

struct Fields : IDispatch {
    static constexpr IID kIid{0x00000564, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Count(LONG* count) = 0;
    // By zero-based index (any integer VARIANT) or by name (case-insensitive).
    virtual HRESULT get_Item(VARIANT index, Field** item) = 0;

protected:
    ~Fields() = default;
};

struct _Recordset : IDispatch {
    static constexpr IID kIid{0x00000556, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    // source: SQL text (VT_BSTR) or a command (VT_DISPATCH); connection: a
    // connection (VT_DISPATCH or VT_UNKNOWN); missing for a command's own.
    virtual HRESULT Open(VARIANT source, VARIANT activeConnection, CursorTypeEnum cursorType,
                         LockTypeEnum lockType, LONG options) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_State(LONG* state) = 0;
    virtual HRESULT get_BOF(VARIANT_BOOL* bof) = 0;
    virtual HRESULT get_EOF(VARIANT_BOOL* eof) = 0;
    virtual HRESULT MoveFirst() = 0;
    virtual HRESULT MoveNext() = 0;
    virtual HRESULT MovePrevious() = 0;
    virtual HRESULT MoveLast() = 0;
    virtual HRESULT get_RecordCount(LONG* count) = 0;
    // 1 for the first row; adPosBOF / adPosEOF off the rows.
    virtual HRESULT get_AbsolutePosition(PositionEnum* position) = 0;
    // One criterion "column op value": op one of = <> < > <= >= LIKE, value
    // a number, a 'text' or #date#; LIKE takes * or % and ? or _. Searches
    // from the current row (start missing) after skipping skipRecords; not
    // found leaves the set at EOF (forward) or BOF (backward).
    virtual HRESULT Find(BSTR criteria, LONG skipRecords, SearchDirectionEnum direction, VARIANT start) = 0;
    // Both arguments missing: a new empty row becomes current.
    virtual HRESULT AddNew(VARIANT fieldList, VARIANT values) = 0;
    virtual HRESULT Delete(AffectEnum affect) = 0;
    // Both arguments missing: writes the changes of the current row.
    virtual HRESULT Update(VARIANT fields, VARIANT values) = 0;
    virtual HRESULT CancelUpdate() = 0;
    virtual HRESULT get_Fields(Fields** fields) = 0;
    // The value of column `index` (as Fields.Item takes it) of the current
    // row, as that field's Value gives it, without a field object: ADO's
    // Collect, for readers that take every value of many small results.
    virtual HRESULT get_Collect(VARIANT index, VARIANT* value) = 0;

protected:
    ~_Recordset() = default;
};

// ADOX

struct Procedure : IDispatch {
    static constexpr IID kIid{0x00000625, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    // A new command (VT_DISPATCH) holding the query's SQL, on the catalog's
    // connection.
    virtual HRESULT get_Command(VARIANT* command) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~Procedure() = default;
};

struct Procedures : IDispatch {
    static constexpr IID kIid{0x00000626, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Count(LONG* count) = 0;
    // By name (case-insensitive) or zero-based index; adErrItemNotFound.
    virtual HRESULT get_Item(VARIANT index, Procedure** item) = 0;
    // command: a command of this library; its text is stored under name.
    virtual HRESULT Append(BSTR name, IDispatch* command) = 0;
    virtual HRESULT Delete(VARIANT index) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~Procedures() = default;
};

struct View : IDispatch {
    static constexpr IID kIid{0x00000613, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Command(VARIANT* command) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~View() = default;
};

struct Views : IDispatch {
    static constexpr IID kIid{0x00000614, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(VARIANT index, View** item) = 0;
    virtual HRESULT Append(BSTR name, IDispatch* command) = 0;
    virtual HRESULT Delete(VARIANT index) = 0;
    virtual HRESULT Refresh() = 0;

protected:
    ~Views() = default;
};

struct _Catalog : IDispatch {
    static constexpr IID kIid{0x00000603, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
    virtual HRESULT get_Procedures(Procedures** procedures) = 0;
    virtual HRESULT get_Views(Views** views) = 0;
    // The connection as VT_DISPATCH (VT_EMPTY when none).
    virtual HRESULT get_ActiveConnection(VARIANT* connection) = 0;
    // A connection of this library (VT_DISPATCH/VT_UNKNOWN), or a connection
    // string (VT_BSTR) that a new connection opens.
    virtual HRESULT put_ActiveConnection(VARIANT connection) = 0;
    virtual HRESULT putref_ActiveConnection(IDispatch* connection) = 0;
    // Makes a new database file (the file must not exist) with an empty
    // catalog and hands back its open connection as VT_DISPATCH.
    virtual HRESULT Create(BSTR connectString, VARIANT* connection) = 0;

protected:
    ~_Catalog() = default;
};

// Classes.
inline constexpr CLSID CLSID_Connection{0x00000514, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Command{0x00000507, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Recordset{0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
inline constexpr CLSID CLSID_Catalog{0x00000602, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

inline constexpr const IID& IID__Connection = _Connection::kIid;
inline constexpr const IID& IID__Command = _Command::kIid;
inline constexpr const IID& IID__Recordset = _Recordset::kIid;
inline constexpr const IID& IID__Catalog = _Catalog::kIid;
inline constexpr const IID& IID__Parameter = _Parameter::kIid;

// ---------------------------------------------------------------------------
// Helpers of this layer (no ADO counterpart)

namespace adodb {

// The four classes above are in the class table from the moment this
// library is loaded. A program that creates them only through
// CoCreateInstance may use none of the library's symbols, and the linker
// would leave the library out; it calls this once so that the library, and
// the classes, stay.
void RegisterObjectClasses() noexcept;

// The table of the stored queries (docs/formats/luminaire-database.md).
inline constexpr char kStoredQueryTable[] = "tyx_stored_queries";

// The keys of a connection string in their order; keys are unique
// case-insensitively (a later one replaces an earlier one in place).
struct ConnectionProperties {
    std::vector<std::pair<std::u16string, std::u16string>> items;

    // The value of `key` (case-insensitive), or null.
    const std::u16string* Find(std::u16string_view key) const noexcept;
};

// OLE DB's form: "key=value" pairs separated by ";". Spaces around keys and
// unquoted values are dropped; a value in "..." or '...' keeps everything
// up to its closing quote, the quote doubled inside standing for itself; a
// "==" in a key is one "=". Empty pairs are skipped. DB_E_BADINITSTRING for
// a pair without "=", an empty key, an unclosed quote or text after a
// closing quote; E_OUTOFMEMORY.
HRESULT ParseConnectionString(std::u16string_view text, ConnectionProperties& out) noexcept;

// A value as it goes into a connection string: always in double quotes,
// inner double quotes doubled, so that ";" or "=" inside cannot add keys.
std::u16string QuoteConnectionValue(std::u16string_view value);
// The whole string: key=value; for every item, keys with "=" doubled and
// values quoted.
std::u16string BuildConnectionString(const ConnectionProperties& properties);

// How a declared column type reads: ADO's type, the VARIANT type of a value,
// and the defined size. An empty declaration (an expression column) gives
// adEmpty: values then follow what is stored.
struct FieldTypeInfo {
    DataTypeEnum type = adEmpty;
    VARTYPE vt = VT_EMPTY;
    LONG definedSize = 0;
};
// TEXT/VARCHAR/CHAR/MEMO... VT_BSTR, SMALLINT VT_I2, INTEGER/LONG/COUNTER
// VT_I4, DOUBLE/FLOAT/REAL VT_R8, SINGLE VT_R4, CURRENCY VT_CY, DATETIME
// VT_DATE, BIT/BOOLEAN VT_BOOL, BYTE VT_UI1, BLOB/LONGBINARY/BINARY
// VT_ARRAY | VT_UI1; a size in brackets, VARCHAR(50), is the defined size.
FieldTypeInfo FieldTypeOf(std::string_view declaredType);

}  // namespace adodb
