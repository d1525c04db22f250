/*
 * Cuts script lines into tokens and parses them into statements for the host, throwing ParseError
 * at the first problem. ParseScript passes each line through Tokenize and then through one
 * Parser's ParseLine. The parser records which variables earlier create and set lines defined, and
 * whether any object exists yet, so a use before its definition fails before anything runs.
 * ParseLine chooses by verb between ParseTarget, which splits an object prefix and a get_ or put_
 * prefix, and ParseArgs, which turns each token into a value through ParseValue.
 */
#include "platform/com/tools/tyxauto_script.h"

#include <charconv>
#include <cstdint>

namespace tyxauto {

namespace {

// ASCII letters, digits and underscore only, so a name with any other byte is rejected.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool IsName(const std::string& s)
{
    // A name has 1 to kMaxNameLength characters and starts with a letter or underscore: "x1"
    // passes, while "1x" and "" fail.
    if (s.empty() || s.size() > kMaxNameLength || !IsNameStart(s[0])) return false;
    for (char c : s)
        if (!IsNameChar(c)) return false;
    return true;
}

// Words, quoted texts ("..." with \" and \\), "=" and ","; "#" starts a
// comment outside a text.
std::vector<Token> Tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // "\r" counts as space, so lines ending in CRLF tokenize like LF lines.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '=' || c == ',') {
            // "=" and "," split words even without spaces: a=b gives the three tokens a, = and b.
            tokens.push_back({std::string(1, c), false});
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash as the last character of the line is kept as itself, and the text is
                // then reported as not closed.
                if (d == '\\' && i < line.size()) {
                    d = line[i++];
                    if (d == 'n') d = '\n';
                    else if (d == 't') d = '\t';
                    else if (d != '"' && d != '\\') throw ParseError(std::string("unknown escape \\") + d);
                }
                text += d;
            }
            if (!closed) throw ParseError("a text is not closed with \"");
            tokens.push_back({std::move(text), true});
        } else {
            std::size_t j = i;
            // A word ends at space, "=", ",", a quote or "#": ab"c" gives the word ab and then the
            // text c.
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '=' &&
                   line[j] != ',' && line[j] != '"' && line[j] != '#')
                ++j;
            tokens.push_back({line.substr(i, j - i), false});
            i = j;
        }
    }
    return tokens;
}

// Tried in order: a quoted token is text, $name a variable defined earlier, true and false
// booleans, then an integer or double. Anything left is bare text when allowed, otherwise an
// error.
Value Parser::ParseValue(const Token& t) const
{
    Value v;
    if (t.quoted) {
        v.text = t.text;
        return v;
    }
    const std::string& s = t.text;
    // A lone "$" is not a variable and falls through to the number checks and then bare text or an
    // error.
    if (s.size() > 1 && s[0] == '$') {
        const std::string name = s.substr(1);
        if (!IsName(name)) throw ParseError("'" + s + "' is no variable name");
        if (!defined_.count(name)) throw ParseError("variable '" + name + "' is not set");
        v.kind = Value::Kind::Variable;
        v.text = name;
        return v;
    }
    if (s == "true" || s == "false") {
        v.kind = Value::Kind::Boolean;
        v.boolean = s == "true";
        return v;
    }
    const char* end = s.data() + s.size();
    // Without '.', 'e' or 'E' a word is tried as an integer, so "12" is an integer and "1e3" or
    // "2.5" a double. from_chars takes a leading minus but no plus, so "+5" is no number.
    if (s.find_first_of(".eE") == std::string::npos) {
        long long n = 0;
        const auto r = std::from_chars(s.data(), end, n);
        // The whole word must be used: "12ab" is no number. A value too large even for long long
        // fails here too, and is then treated as a word, not as a range error.
        if (r.ec == std::errc() && r.ptr == end) {
            // 2147483648 parses into long long but is outside LONG's 32 bits, so it is rejected.
            if (n < INT32_MIN || n > INT32_MAX) throw ParseError("the integer " + s + " is out of range");
            v.kind = Value::Kind::Integer;
            v.integer = static_cast<LONG>(n);
            return v;
        }
    } else {
        double d = 0;
        const auto r = std::from_chars(s.data(), end, d);
        if (r.ec == std::errc() && r.ptr == end) {
            v.kind = Value::Kind::Double;
            v.real = d;
            return v;
        }
    }
    if (bareTexts_) {
        v.text = s;
        return v;
    }
    throw ParseError("'" + s + "' is no value (texts need quotes, variables a $)");
}

// "obj.Member" splits at the first dot, and obj must already be defined. Without a dot, some
// object must have been created or defined first.
Target Parser::ParseTarget(const Token& t) const
{
    if (t.quoted) throw ParseError("a member name is expected, not a text");
    Target target;
    std::string member = t.text;
    if (const std::size_t dot = member.find('.'); dot != std::string::npos) {
        target.object = member.substr(0, dot);
        member = member.substr(dot + 1);
        if (!IsName(target.object)) throw ParseError("'" + target.object + "' is no variable name");
        if (!defined_.count(target.object)) throw ParseError("variable '" + target.object + "' is not set");
    } else if (!haveObject_) {
        throw ParseError("no object to call '" + member + "' on: create one first");
    }
    // The vtable names of properties reach the property by name.
    if (member.rfind("get_", 0) == 0) {
        target.flags = DISPATCH_PROPERTYGET;
        member = member.substr(4);
    } else if (member.rfind("put_", 0) == 0) {
        target.flags = DISPATCH_PROPERTYPUT;
        member = member.substr(4);
    }
    // The member is checked after any prefix is removed, so "h.a.b", whose member is "a.b", fails;
    // the message quotes the whole token.
    if (!IsName(member)) throw ParseError("'" + t.text + "' is no member name");
    target.member = member;
    return target;
}

std::vector<Value> Parser::ParseArgs(const std::vector<Token>& tokens, std::size_t from) const
{
    std::vector<Value> args;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        // Commas are optional separators: "a, b", "a b" and "a,,b" all give two arguments.
        if (!tokens[i].quoted && tokens[i].text == ",") continue;
        if (!tokens[i].quoted && tokens[i].text == "=") throw ParseError("unexpected '='");
        args.push_back(ParseValue(tokens[i]));
        // The check comes after the push, so the 17th value is the one that throws.
        if (args.size() > kMaxArguments) throw ParseError("more than 16 arguments");
    }
    return args;
}

Statement Parser::ParseLine(const std::vector<Token>& tokens)
{
    Statement s;
    // A quoted first token gives an empty verb. It then reaches the verbless branch, where
    // ParseTarget rejects it as a text.
    const std::string& verb = tokens[0].quoted ? std::string() : tokens[0].text;
    auto expectAssign = [&](const char* form) {
        // At least a name, "=" and one more token; create then insists on exactly four.
        if (tokens.size() < 4 || tokens[2].quoted || tokens[2].text != "=")
            throw ParseError(std::string("expected: ") + form);
        if (tokens[1].quoted || !IsName(tokens[1].text)) throw ParseError("'" + tokens[1].text + "' is no variable name");
    };
    if (verb == "create") {
        expectAssign("create <variable> = <ProgID>");
        if (tokens.size() != 4) throw ParseError("expected: create <variable> = <ProgID>");
        s.kind = Statement::Kind::Create;
        s.variable = tokens[1].text;
        s.progId = tokens[3].text;
        // Only a quoted "" can be empty, since unquoted words are never empty.
        if (s.progId.empty()) throw ParseError("the ProgID is empty");
        defined_[s.variable] = true;
        haveObject_ = true;
    } else if (verb == "set") {
        expectAssign("set <variable> = <member> [arguments]");
        s.kind = Statement::Kind::Set;
        s.variable = tokens[1].text;
        s.target = ParseTarget(tokens[3]);
        s.args = ParseArgs(tokens, 4);
        // The variable counts as defined only after its own member and arguments are parsed, so
        // "set x = m $x" fails unless x was defined earlier.
        defined_[s.variable] = true;
    } else if (verb == "put") {
        if (tokens.size() != 4 || tokens[2].quoted || tokens[2].text != "=")
            throw ParseError("expected: put <member> = <value>");
        s.kind = Statement::Kind::Put;
        s.target = ParseTarget(tokens[1]);
        s.target.flags = DISPATCH_PROPERTYPUT;
        s.args = {ParseValue(tokens[3])};
    } else if (verb == "get" || verb == "call") {
        if (tokens.size() < 2) throw ParseError("expected: " + verb + " <member> [arguments]");
        s.kind = verb == "get" ? Statement::Kind::Get : Statement::Kind::Call;
        s.target = ParseTarget(tokens[1]);
        // get forces a property get. call keeps the target's flags: method or get by default, or
        // put for a put_ member.
        if (verb == "get") s.target.flags = DISPATCH_PROPERTYGET;
        s.args = ParseArgs(tokens, 2);
    } else if (verb == "print") {
        s.kind = Statement::Kind::Print;
        s.args = ParseArgs(tokens, 1);
    } else {
        // "h.Member args" and "h.put_Name value": a call without its verb.
        s.kind = Statement::Kind::Call;
        s.target = ParseTarget(tokens[0]);
        s.args = ParseArgs(tokens, 1);
        if (s.target.flags == DISPATCH_PROPERTYPUT) {
            s.kind = Statement::Kind::Put;
            if (s.args.size() != 1) throw ParseError("a put takes one value");
        }
    }
    return s;
}

void Parser::DefineObject(const std::string& name)
{
    defined_[name] = true;
    haveObject_ = true;
}

bool ParseScript(std::string_view content, std::vector<Statement>& statements, int& errorLine, std::string& error)
{
    Parser parser;
    // Editors that save UTF-8 may put a byte-order mark first.
    std::size_t start = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int lineNo = 0;
    // "<=" lets a last line without a newline be parsed; empty content parses as one empty line
    // and yields no statements.
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        const std::string line(content.substr(start, end - start));
        ++lineNo;
        // After "a\n" the next start is 2 and the last line is empty, so a trailing newline adds
        // no statement.
        start = end + 1;
        try {
            if (line.size() > kMaxLineLength) throw ParseError("the line is longer than 4096 characters");
            // A NUL byte fails the line even inside a comment, since this check runs before
            // tokenizing.
            if (line.find('\0') != std::string::npos) throw ParseError("the line holds a NUL character");
            const std::vector<Token> tokens = Tokenize(line);
            if (!tokens.empty()) {
                Statement s = parser.ParseLine(tokens);
                s.line = lineNo;
                statements.push_back(std::move(s));
            }
        } catch (const ParseError& e) {
            errorLine = lineNo;
            error = e.What();
            return false;
        }
        if (end == content.size()) break;
    }
    return true;
}

}  // namespace tyxauto
