// The script language of tyxauto (docs/scripting.md): lines cut into
// tokens and parsed into statements, all of them checked before the first
// one runs. Kept apart from the host so that it can be fuzzed.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oleauto.h"

namespace tyxauto {

inline constexpr std::size_t kMaxLineLength = 4096;
inline constexpr std::size_t kMaxArguments = 16;
inline constexpr std::size_t kMaxScriptBytes = 1 << 20;
inline constexpr std::size_t kMaxNameLength = 64;

struct Value {
    enum class Kind { Text, Integer, Double, Boolean, Variable } kind = Kind::Text;
    std::string text;  // the text, or the variable's name
    LONG integer = 0;
    double real = 0;
    bool boolean = false;
};

struct Target {
    std::string object;  // variable name; empty: the last created object
    std::string member;
    WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
};

struct Statement {
    enum class Kind { Create, Set, Call, Get, Put, Print } kind = Kind::Call;
    int line = 0;
    std::string variable;  // Create, Set
    std::string progId;    // Create
    Target target;         // Set, Call, Get, Put
    std::vector<Value> args;  // Set, Call, Get: arguments; Put: the value; Print: the values
};

struct Token {
    std::string text;
    bool quoted = false;
};

class ParseError {
public:
    explicit ParseError(std::string what) : what_(std::move(what)) {}
    const std::string& What() const { return what_; }

private:
    std::string what_;
};

bool IsName(const std::string& s);

// Words, quoted texts ("..." with \" and \\), "=" and ","; "#" starts a
// comment outside a text. Throws ParseError.
std::vector<Token> Tokenize(const std::string& line);

class Parser {
public:
    // `bareTexts`: an unquoted word that is no number is a text (command
    // line arguments, where the shell took the quotes).
    explicit Parser(bool bareTexts = false) : bareTexts_(bareTexts) {}

    // Each throws ParseError.
    Value ParseValue(const Token& t) const;
    Target ParseTarget(const Token& t) const;
    std::vector<Value> ParseArgs(const std::vector<Token>& tokens, std::size_t from) const;
    // `tokens` is not empty.
    Statement ParseLine(const std::vector<Token>& tokens);

    void DefineObject(const std::string& name);

private:
    bool bareTexts_;
    bool haveObject_ = false;
    std::map<std::string, bool> defined_;
};

// A whole script (at most kMaxScriptBytes, checked by the caller; UTF-8, a
// byte-order mark first is skipped) into its statements; false with the 1-based line and the reason at the first
// line that does not parse.
bool ParseScript(std::string_view content, std::vector<Statement>& statements, int& errorLine, std::string& error);

}  // namespace tyxauto
