// The tyxauto script parser on any script. It takes the script whole or
// names the first line that does not parse: everything before that line
// parses alone, to the same statements. What it takes meets the language's
// bounds, and written back as script text (every statement in its long
// form, texts quoted) parses again to the same statements.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "platform/com/tools/tyxauto_script.h"

namespace {

using namespace tyxauto;

// Escapes each double quote and backslash with a backslash and writes a newline as \n, so the text
// stays on one line; every other character goes through unchanged. Example: a"b comes out as
// "a\"b" with its quotes.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Gives the script spelling of one value by its kind: texts quoted, variables with a leading $,
// booleans as true or false.
std::string Written(const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Text:
        return Quoted(v.text);
    case Value::Kind::Integer:
        return std::to_string(v.integer);
    case Value::Kind::Boolean:
        return v.boolean ? "true" : "false";
    case Value::Kind::Variable:
        return "$" + v.text;
    case Value::Kind::Double: {
        char buf[64];
        // Without a format, to_chars gives the shortest text that reads back to the same double:
        // 0.25 stays 0.25, while 2.0 comes out as 2 and would read back as an integer without the
        // suffix added below.
        const auto r = std::to_chars(buf, buf + sizeof buf, v.real);
        std::string s(buf, r.ptr);
        // A double always has a point or an exponent.
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        return s;
    }
    }
    return {};
}

std::string Written(const Target& t)
{
    // Adds get_ or put_ only when flags equal exactly one of those two values; combined flags,
    // such as the ones Put sets, leave the member bare.
    std::string s = t.object.empty() ? "" : t.object + ".";
    if (t.flags == DISPATCH_PROPERTYGET) s += "get_";
    if (t.flags == DISPATCH_PROPERTYPUT) s += "put_";
    return s + t.member;
}

// Create and Put return early in their fixed form; the other kinds fall through and append every
// argument after one space each, as in call Member 1 2.5 true.
std::string Written(const Statement& s)
{
    std::string line;
    auto args = [&](const std::vector<Value>& values) {
        for (const Value& v : values) line += " " + Written(v);
    };
    switch (s.kind) {
    case Statement::Kind::Create:
        return "create " + s.variable + " = " + Quoted(s.progId);
    case Statement::Kind::Set:
        line = "set " + s.variable + " = " + Written(s.target);
        break;
    case Statement::Kind::Call:
        line = "call " + Written(s.target);
        break;
    case Statement::Kind::Get:
        line = "get " + Written(s.target);
        break;
    case Statement::Kind::Put: {
        Target plain = s.target;
        // Dropping the single put flag keeps Written(Target) from adding put_, since the put
        // keyword already says it; at(0) relies on the one-argument check the caller makes first.
        plain.flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        return "put " + Written(plain) + " = " + Written(s.args.at(0));
    }
    case Statement::Kind::Print:
        line = "print";
        break;
    }
    args(s.args);
    return line;
}

// Compares every field whatever the kind, so unused fields must also come out equal from both
// parses.
bool Same(const Value& a, const Value& b)
{
    return a.kind == b.kind && a.text == b.text && a.integer == b.integer && a.real == b.real &&
           a.boolean == b.boolean;
}

// Leaves out line, because the written-back text drops comments and blank lines and so numbers its
// statements differently.
bool Same(const Statement& a, const Statement& b)
{
    if (a.kind != b.kind || a.variable != b.variable || a.progId != b.progId || a.target.object != b.target.object ||
        a.target.member != b.target.member || a.target.flags != b.target.flags || a.args.size() != b.args.size())
        return false;
    for (std::size_t i = 0; i < a.args.size(); ++i)
        if (!Same(a.args[i], b.args[i])) return false;
    return true;
}

bool SameAll(const std::vector<Statement>& a, const std::vector<Statement>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    // Counts the newlines plus one: "a\nb\n" has 3 lines, the last one empty.
    const int lines = static_cast<int>(std::count(script.begin(), script.end(), '\n')) + 1;
    std::vector<Statement> statements;
    int badLine = 0;
    std::string problem;
    if (!ParseScript(script, statements, badLine, problem)) {
        TYX_FUZZ_CHECK(badLine >= 1 && badLine <= lines && !problem.empty());
        // Every line before it parses.
        std::size_t cut = 0;
        // Moves cut past the newline that ends each line before badLine. For badLine 3 in
        // "a\nb\nc", cut ends at 4; for badLine 1 it stays 0. The range check above ensures each
        // find has a newline to find.
        for (int line = 1; line < badLine; ++line) cut = script.find('\n', cut) + 1;
        std::vector<Statement> before;
        int again = 0;
        std::string why;
        TYX_FUZZ_CHECK(ParseScript(script.substr(0, cut), before, again, why));
        // The failed parse must leave exactly the statements of the lines before it.
        TYX_FUZZ_CHECK(SameAll(before, statements));
        return 0;
    }
    std::string text;
    int last = 0;
    for (const Statement& s : statements) {
        // Statement lines must strictly rise and stay within the script.
        TYX_FUZZ_CHECK(s.line > last && s.line <= lines);
        last = s.line;
        TYX_FUZZ_CHECK(s.args.size() <= kMaxArguments);
        if (s.kind == Statement::Kind::Create || s.kind == Statement::Kind::Set) TYX_FUZZ_CHECK(IsName(s.variable));
        if (s.kind == Statement::Kind::Create) TYX_FUZZ_CHECK(!s.progId.empty());
        if (s.kind != Statement::Kind::Create && s.kind != Statement::Kind::Print)
            TYX_FUZZ_CHECK(IsName(s.target.member));
        if (s.kind == Statement::Kind::Put) TYX_FUZZ_CHECK(s.args.size() == 1);
        text += Written(s) + "\n";
    }
    std::vector<Statement> again;
    int line = 0;
    std::string why;
    // Aborts with the line and reason rather than a bare check, so a failing input shows what went
    // wrong in the written-back text.
    if (!ParseScript(text, again, line, why)) {
        std::fprintf(stderr, "written back, line %d does not parse: %s\n", line, why.c_str());
        std::abort();
    }
    TYX_FUZZ_CHECK(SameAll(again, statements));
    return 0;
}
