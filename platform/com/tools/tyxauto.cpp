// tyxauto: a small automation host. Creates objects by ProgID through the
// registry, as any client does, and calls their members by name through
// IDispatch, from the command line or from a script (docs/scripting.md).
//
//     tyxauto <ProgID> <member> [arguments...]
//     tyxauto --script <file>
//
// Exit codes: 0 done, 1 a call failed (its HRESULT is printed, and on the
// next line the reason the object gave), 2 bad usage, a script that cannot
// be read or a bad script line (nothing was run).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/com/tools/tyxauto_script.h"
#include "platform/com/tools/result_text.h"
#include "platform/registry/store.h"
#include "platform/win/message_text.h"
#include "platform/win/named_file.h"
#include "platform/win/text.h"

namespace {

using namespace tyxauto;

using tools::Describe;

// ---------------------------------------------------------------------------
// Running

struct Failure {
    // 1 when a creation, an evaluation or a call failed, 2 for bad usage; Report returns it and
    // main passes it on as the exit code.
    int exitCode;
    // May hold two lines: the code and its text first, then the reason.
    std::string message;
};

// Runs parsed statements one at a time. It keeps each variable as a shared variant and remembers
// the last created object as the target of calls without a "variable." prefix.
class Host {
public:
    explicit Host(std::string where) : where_(std::move(where)) {}
    // Host objects live inside RunScript and RunCommand, so every object they hold is released
    // here, before main calls CoUninitialize.
    ~Host()
    {
        variables_.clear();
        current_.reset();
    }

    // Create and Print are handled without a member call. Set, Call, Get and Put go through
    // Invoke; then Set stores the result, and Get, or a Call that returned something, prints it. A
    // returned Failure stops the run.
    std::optional<Failure> Run(const Statement& s)
    {
        line_ = s.line;
        switch (s.kind) {
        case Statement::Kind::Create:
            return Create(s.variable, s.progId);
        case Statement::Kind::Print: {
            std::string out;
            for (std::size_t i = 0; i < s.args.size(); ++i) {
                com::Variant v;
                // Each value is evaluated before anything is printed, so a bad variable prints
                // nothing at all.
                if (auto f = Evaluate(s.args[i], v)) return f;
                if (i) out += ' ';
                out += Show(v);
            }
            std::printf("%s\n", out.c_str());
            return std::nullopt;
        }
        default:
            break;
        }
        com::Variant result;
        if (auto f = Invoke(s.target, s.args, result)) return f;
        if (s.kind == Statement::Kind::Set) {
            // A new shared variant replaces the old one under that name, not overwriting it in
            // place. current_ may share the old one, so unprefixed calls still go to the last
            // created object.
            auto& slot = variables_[s.variable];
            slot = std::make_shared<com::Variant>();
            slot->Attach(&result);
        } else if (s.kind == Statement::Kind::Get || (s.kind == Statement::Kind::Call && result.vt != VT_EMPTY)) {
            std::printf("%s\n", Show(result).c_str());
        }
        return std::nullopt;
    }

private:
    // "file:12: " for a script line; "file: " or "tyxauto: " when the line is 0.
    std::string Where() const { return line_ ? where_ + ":" + std::to_string(line_) + ": " : where_ + ": "; }

    // Looks up the ProgID in the registry, then creates the object asking for IDispatch. It stores
    // the object under the variable and also makes it the default target.
    std::optional<Failure> Create(const std::string& variable, const std::string& progId)
    {
        const std::u16string name = Utf8ToUtf16(progId);
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
        if (FAILED(hr)) {
            // A damaged hive, not a missing registration, may be the cause.
            const std::string damaged = tyx::registry::CorruptHivesText();
            // The second line is the damage text when the registry reports any, otherwise the hint
            // that the ProgID is not registered.
            return Failure{1, Where() + "cannot create " + progId + ": " + Describe(hr) + "\n" +
                                  (damaged.empty() ? progId + " is not a registered ProgID (tyxregsvr registers a "
                                                              "server library)"
                                                   : damaged)};
        }
        ComPtr<IDispatch> object;
        // Clears any error object already on the thread, so that ErrorObjectText reports only what
        // this creation left.
        SetErrorInfo(0, nullptr);
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) {
            std::string why = ErrorObjectText();
            // Without an error object, registry damage is the next best reason; with neither, only
            // the code is reported.
            if (why.empty()) why = tyx::registry::CorruptHivesText();
            return Failure{1, Where() + "cannot create " + progId + ": " + Describe(hr) +
                                  (why.empty() ? "" : "\n" + why)};
        }
        auto v = std::make_shared<com::Variant>();
        v->vt = VT_DISPATCH;
        v->pdispVal = object.Detach();
        variables_[variable] = v;
        current_ = v;
        return std::nullopt;
    }

    // Fills `out` from a parsed value. A text becomes a newly allocated BSTR converted from UTF-8,
    // and a variable becomes a VariantCopy of the stored variant.
    std::optional<Failure> Evaluate(const Value& value, VARIANT& out)
    {
        switch (value.kind) {
        case Value::Kind::Text: {
            const std::u16string text = Utf8ToUtf16(value.text);
            out.vt = VT_BSTR;
            // An empty text still yields a non-null empty BSTR, so null here means only that
            // allocation failed.
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!out.bstrVal) return Failure{1, Where() + "out of memory"};
            return std::nullopt;
        }
        case Value::Kind::Integer:
            out.vt = VT_I4;
            out.lVal = value.integer;
            return std::nullopt;
        case Value::Kind::Double:
            out.vt = VT_R8;
            out.dblVal = value.real;
            return std::nullopt;
        case Value::Kind::Boolean:
            out.vt = VT_BOOL;
            out.boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            return std::nullopt;
        case Value::Kind::Variable: {
            const auto it = variables_.find(value.text);
            if (it == variables_.end()) return Failure{1, Where() + "variable '" + value.text + "' has no value"};
            const HRESULT hr = VariantCopy(&out, it->second.get());
            if (FAILED(hr)) return Failure{1, Where() + "cannot copy $" + value.text + ": " + Describe(hr)};
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    std::optional<Failure> Invoke(const Target& target, const std::vector<Value>& args, com::Variant& result)
    {
        // Starts from the last created object; a named variable overrides it. `holder` shares
        // ownership for the length of the call.
        std::shared_ptr<com::Variant> holder = current_;
        if (!target.object.empty()) {
            const auto it = variables_.find(target.object);
            if (it == variables_.end()) return Failure{1, Where() + "variable '" + target.object + "' has no value"};
            holder = it->second;
        }
        const std::string name = (target.object.empty() ? "" : target.object + ".") + target.member;
        // A variable that holds a number, a text or a null object ends here, named in the message.
        if (!holder || holder->vt != VT_DISPATCH || !holder->pdispVal)
            return Failure{1, Where() + name + ": " + (target.object.empty() ? "the object" : target.object) +
                                  " holds no object"};
        IDispatch* object = holder->pdispVal;

        std::u16string member = Utf8ToUtf16(target.member);
        LPOLESTR names[] = {member.data()};
        DISPID dispid = DISPID_UNKNOWN;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
        if (FAILED(hr)) return Failure{1, Where() + name + ": no such member: " + Describe(hr)};

        // Arguments go last first.
        std::vector<com::Variant> values(args.size());
        // DISPPARAMS lists arguments last first: with arguments a, b and c, a lands in values[2]
        // and c in values[0].
        for (std::size_t i = 0; i < args.size(); ++i)
            if (auto f = Evaluate(args[i], values[args.size() - 1 - i])) return f;
        DISPPARAMS params{values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()), 0};
        WORD flags = target.flags;
        DISPID named = DISPID_PROPERTYPUT;
        // A property put must mark its one argument as DISPID_PROPERTYPUT. An object or interface
        // value is passed as a put by reference instead.
        if (flags == DISPATCH_PROPERTYPUT) {
            if (values.size() != 1) return Failure{2, Where() + name + ": a put takes one value"};
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
            if (values[0].vt == VT_DISPATCH || values[0].vt == VT_UNKNOWN) flags = DISPATCH_PROPERTYPUTREF;
        }
        EXCEPINFO info{};
        UINT argErr = 0;
        // What the member leaves on the thread is its own.
        SetErrorInfo(0, nullptr);
        // Puts return nothing, so no result buffer is passed for them.
        hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                            flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF) ? nullptr : &result, &info,
                            &argErr);
        // When the object raised an exception and filled in an scode, that scode is the code
        // reported instead of DISP_E_EXCEPTION.
        const HRESULT reported = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
        std::string description = com::BStr::Attach(info.bstrDescription).Utf8();
        // The strings EXCEPINFO may carry are released on success as well as failure;
        // SysFreeString does nothing for null.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrHelpFile);
        if (FAILED(hr)) {
            std::string message = Where() + name + " failed: " + Describe(reported);
            if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTOPTIONAL || hr == DISP_E_OVERFLOW)
                message += " (argument " + std::to_string(args.size() - argErr) + ")";
            if (description.empty()) description = ErrorObjectText();
            // A member that says only "The parameter is incorrect." about
            // its one argument means that argument.
            if (description.empty() && reported == E_INVALIDARG && args.size() == 1)
                description = name + " does not take the value of its argument, " +
                              (values[0].vt == VT_BSTR ? "\"" + Show(values[0]) + "\"" : Show(values[0]));
            // The code's own text stays on the first line; why follows.
            if (!description.empty()) message += "\n" + description;
            return Failure{1, message};
        }
        return std::nullopt;
    }

    // The description of the error object the failed call left, taken.
    static std::string ErrorObjectText()
    {
        IErrorInfo* info = nullptr;
        // S_FALSE means there is no error object, so only S_OK with a pointer is read.
        // GetErrorInfo also removes the object from the thread.
        if (GetErrorInfo(0, &info) != S_OK || !info) return {};
        BSTR text = nullptr;
        std::string description;
        if (SUCCEEDED(info->GetDescription(&text))) description = com::BStr::Attach(text).Utf8();
        info->Release();
        return description;
    }

    // Text for printing a value: fixed words for empty, null, objects and booleans, and the BSTR
    // itself as UTF-8. Other types get what VariantChangeType makes of them, or their type number
    // when that fails.
    static std::string Show(const VARIANT& v)
    {
        switch (v.vt) {
        case VT_EMPTY:
            return "";
        case VT_NULL:
            return "null";
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // punkVal and pdispVal share storage in the VARIANT union, so one test covers both
            // types.
            return v.punkVal ? "<object>" : "<nothing>";
        case VT_BOOL:
            // Any nonzero boolean prints as true, not only VARIANT_TRUE.
            return v.boolVal ? "true" : "false";
        case VT_BSTR:
            return com::BStr(com::ViewOf(v.bstrVal)).Utf8();
        default: {
            com::Variant text;
            if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR))) return com::BStr(com::ViewOf(text.bstrVal)).Utf8();
            return "<value of type " + std::to_string(v.vt) + ">";
        }
        }
    }

    std::string where_;
    int line_ = 0;
    std::map<std::string, std::shared_ptr<com::Variant>> variables_;
    std::shared_ptr<com::Variant> current_;
};

// Returns 2 so that callers can pass it straight back; main ignores it for --help and exits 0.
int Usage()
{
    std::fprintf(stderr, "usage: tyxauto <ProgID> <member> [arguments...]\n"
                         "       tyxauto --script <file>\n"
                         "  calls members of an automation object by name (see docs/scripting.md)\n");
    return 2;
}

int Report(const Failure& f)
{
    std::fprintf(stderr, "%s\n", f.message.c_str());
    return f.exitCode;
}

// The script's bytes, at most one more than the limit; false with the
// reason when it is no file that can be read.
bool ReadScript(const char* file, std::string& content, std::string& why)
{
    const int fd = OpenRegularFile(file, O_RDONLY);
    if (fd < 0) {
        // Only on EACCES is SpecialFileKind asked what the path is. "a folder" gets its own
        // reason, any other kind it names reads "not a file", and an empty answer falls back to
        // the errno text.
        const std::string kind = errno == EACCES ? SpecialFileKind(file) : std::string();
        why = kind.empty() ? std::strerror(errno) : kind == "a folder" ? "a folder, not a script" : "not a file";
        return false;
    }
    bool ok = true;
    // Reading stops once the content is past the limit, which is enough for RunScript to reject
    // the file without reading the rest.
    while (ok && content.size() <= kMaxScriptBytes) {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried, not reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            why = std::strerror(errno);
        }
        // 0 is end of file; after an error the loop ends with ok false.
        if (got <= 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

// The whole script is read and checked before its first line runs.
int RunScript(const char* file)
{
    std::string content, why;
    if (!ReadScript(file, content, why)) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", file, why.c_str());
        return 2;
    }
    if (content.size() > kMaxScriptBytes) {
        std::fprintf(stderr, "%s: larger than 1 MiB\n", file);
        return 2;
    }
    std::vector<Statement> statements;
    int badLine = 0;
    std::string problem;
    if (!ParseScript(content, statements, badLine, problem)) {
        std::fprintf(stderr, "%s:%d: %s\n", file, badLine, problem.c_str());
        return 2;
    }
    // Messages from this host read "file:line: ".
    Host host(file);
    for (const Statement& s : statements)
        if (auto f = host.Run(s)) return Report(*f);
    return 0;
}

// Turns argv into two statements run by one Host. The first creates variable "object" from the
// ProgID in argv[1]; the second calls or puts argv[2] with the remaining words as arguments.
int RunCommand(int argc, char** argv)
{
    if (argc < 3) return Usage();
    // argc - 3 counts the words after the member; ParseArgs applies the same limit to scripts.
    if (argc - 3 > static_cast<int>(kMaxArguments)) {
        std::fprintf(stderr, "tyxauto: more than 16 arguments\n");
        return 2;
    }
    // The shell has already removed the quotes, so a word that is no number, boolean or $variable
    // is taken as text: "Open report" passes "report".
    Parser parser(true);
    // Lets an unprefixed member reach the created object and lets arguments name $object, before
    // the create has run.
    parser.DefineObject("object");
    Statement create;
    create.kind = Statement::Kind::Create;
    create.variable = "object";
    create.progId = argv[1];
    Statement call;
    try {
        std::vector<Token> tokens;
        for (int i = 2; i < argc; ++i) {
            if (std::strlen(argv[i]) > kMaxLineLength) throw ParseError("an argument is longer than 4096 characters");
            // Each argv entry is one unquoted token and is not tokenized. An entry that is exactly
            // "," is skipped, and one that is exactly "=" is an error.
            tokens.push_back({argv[i], false});
        }
        call.target = parser.ParseTarget(tokens[0]);
        // A member written put_Name becomes a put; Invoke then demands exactly one value.
        call.kind = call.target.flags == DISPATCH_PROPERTYPUT ? Statement::Kind::Put : Statement::Kind::Call;
        call.args = parser.ParseArgs(tokens, 1);
    } catch (const ParseError& e) {
        std::fprintf(stderr, "tyxauto: %s\n", e.What().c_str());
        return 2;
    }
    Host host("tyxauto");
    if (auto f = host.Run(create)) return Report(*f);
    if (auto f = host.Run(call)) return Report(*f);
    return 0;
}

}  // namespace

// --help exits 0 before COM is initialized. CoUninitialize runs only if CoInitialize succeeded,
// and only after the Host of either mode has been destroyed.
int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage();
        return 0;
    }
    const HRESULT init = CoInitialize(nullptr);
    int rc;
    if (argc >= 2 && std::strcmp(argv[1], "--script") == 0)
        rc = argc == 3 ? RunScript(argv[2]) : Usage();
    else
        rc = RunCommand(argc, argv);
    if (SUCCEEDED(init)) CoUninitialize();
    return rc;
}
