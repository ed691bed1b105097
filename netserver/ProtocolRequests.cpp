/*
 * Turns the words of one request into the text of its answer. AnswerRequest looks the first word
 * up in kCommands; GET and LIST go on to a second table, where subCommand checks the argument
 * count and the UPS name before a handler runs. Values come from ServedUps, and the only state
 * changed is the caller's ProtocolSession, by USERNAME, PASSWORD and LOGIN, with LOGIN needing the
 * other two first. An answer can also carry flags that tell the connection of a refused login or a
 * wish to close.
 */
#include "netserver/ProtocolRequests.h"

#include "platform/BuildVersion.h"
#include "platform/QuotedWords.h"

namespace {

// Holds references only, so it lives no longer than the AnswerRequest call that makes it; handlers
// must not keep it.
struct Request {
    const QList<QByteArray>& words;
    ProtocolSession& session;
    const ServedUps& ups;
};

// Ends every line with a newline, so callers pass their texts without one.
ProtocolAnswer lines(const QList<QByteArray>& texts)
{
    ProtocolAnswer answer;
    for (const QByteArray& text : texts) answer.text += text + '\n';
    return answer;
}

ProtocolAnswer line(const QByteArray& text) { return lines({text}); }
ProtocolAnswer error(const char* code) { return line(QByteArray("ERR ") + code); }

// Used for commands, sub-commands and the UPS name. findVariable compares exactly instead, so GET
// VAR finds a variable only in the server's own spelling.
bool sameWord(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A list reply: BEGIN LIST <what>, the items, END LIST <what>.
ProtocolAnswer list(const QByteArray& what, const QList<QByteArray>& items)
{
    QList<QByteArray> all;
    all.reserve(items.size() + 2);
    all << "BEGIN LIST " + what;
    all << items;
    all << "END LIST " + what;
    return lines(all);
}

// --- GET and LIST: the sub-commands, each with the range of its count of
// arguments after the sub-command's name. Every one but LIST UPS and GET
// TRACKING names the UPS first.

using Arguments = QList<QByteArray>;

// Handlers index their arguments without checking, relying on fewest: one that reads a[1] needs at
// least 2. An entry with namesUps needs at least 1, because subCommand then reads the first
// argument.
struct SubCommand {
    const char* name;
    int fewest;
    int most;
    bool namesUps;
    ProtocolAnswer (*answer)(const Request&, const Arguments&);
};

// Points into the list it was given, or is null when the name is not there.
const UpsVariable* findVariable(const QList<UpsVariable>& variables, const QByteArray& name)
{
    for (const UpsVariable& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

// The UPS name is passed in as the client wrote it, so the reply repeats the client's own spelling
// even where its case differs from the configured name.
QByteArray varLine(const QByteArray& ups, const UpsVariable& v)
{
    return "VAR " + ups + ' ' + v.name + ' ' + QuotedWord(v.value);
}

// Only VAR depends on fresh data here. TYPE and DESC describe a variable by its name alone, so
// they are answered while the UPS is silent, too.
const SubCommand kGet[] = {
    {"VAR", 2, 2, true,
     [](const Request& r, const Arguments& a) {
         const QList<UpsVariable>* variables = r.ups.freshVariables();
         // Staleness is checked before the name, so even an unknown variable gets DATA-STALE while
         // there is no fresh data.
         if (!variables) return error("DATA-STALE");
         const UpsVariable* v = findVariable(*variables, a[1]);
         return v ? line(varLine(a[0], *v)) : error("VAR-NOT-SUPPORTED");
     }},
    {"TYPE", 2, 2, true,
     [](const Request&, const Arguments& a) {
         const std::optional<VariableInfo> info = VariableInfoOf(a[1]);
         return info ? line("TYPE " + a[0] + ' ' + a[1] + ' ' + info->type) : error("VAR-NOT-SUPPORTED");
     }},
    {"DESC", 2, 2, true,
     [](const Request&, const Arguments& a) {
         const std::optional<VariableInfo> info = VariableInfoOf(a[1]);
         return info ? line("DESC " + a[0] + ' ' + a[1] + ' ' + QuotedWord(info->description))
                     : error("VAR-NOT-SUPPORTED");
     }},
    {"UPSDESC", 1, 1, true,
     [](const Request& r, const Arguments& a) {
         return line("UPSDESC " + a[0] + ' ' + QuotedWord(r.ups.description()));
     }},
    {"NUMLOGINS", 1, 1, true,
     [](const Request& r, const Arguments& a) {
         return line("NUMLOGINS " + a[0] + ' ' + QByteArray::number(r.ups.followers().size()));
     }},
    // The server has no instant commands, so none has a description.
    {"CMDDESC", 2, 2, true, [](const Request&, const Arguments&) { return error("CMD-NOT-SUPPORTED"); }},
    // Tracking follows SET and INSTCMD, which are refused here: it is off,
    // and no id is known.
    {"TRACKING", 0, 1, false,
     [](const Request&, const Arguments& a) { return a.isEmpty() ? line("OFF") : error("UNKNOWN"); }},
};

// ENUM and RANGE lists are empty for every variable the server knows: none can be set.
ProtocolAnswer emptyVariableList(const char* what, const Arguments& a)
{
    // An unknown name is an error, while a known one gets the BEGIN and END lines with nothing
    // between, which tells the client that the list is complete and empty.
    if (!VariableInfoOf(a[1])) return error("VAR-NOT-SUPPORTED");
    return list(QByteArray(what) + ' ' + a[0] + ' ' + a[1], {});
}

const SubCommand kList[] = {
    {"UPS", 0, 0, false,
     [](const Request& r, const Arguments&) {
         return list("UPS", {"UPS " + r.ups.upsName() + ' ' + QuotedWord(r.ups.description())});
     }},
    {"VAR", 1, 1, true,
     [](const Request& r, const Arguments& a) {
         // Null is stale data and an error; it is not the same as an empty list, which would be a
         // valid reply.
         const QList<UpsVariable>* variables = r.ups.freshVariables();
         if (!variables) return error("DATA-STALE");
         QList<QByteArray> items;
         items.reserve(variables->size());
         for (const UpsVariable& v : *variables) items << varLine(a[0], v);
         return list("VAR " + a[0], items);
     }},
    {"RW", 1, 1, true, [](const Request&, const Arguments& a) { return list("RW " + a[0], {}); }},
    {"CMD", 1, 1, true, [](const Request&, const Arguments& a) { return list("CMD " + a[0], {}); }},
    {"ENUM", 2, 2, true, [](const Request&, const Arguments& a) { return emptyVariableList("ENUM", a); }},
    {"RANGE", 2, 2, true, [](const Request&, const Arguments& a) { return emptyVariableList("RANGE", a); }},
    {"CLIENT", 1, 1, true,
     [](const Request& r, const Arguments& a) {
         QList<QByteArray> items;
         for (const QByteArray& address : r.ups.followers()) items << "CLIENT " + a[0] + ' ' + address;
         return list("CLIENT " + a[0], items);
     }},
};

// The first entry with the right name settles the request, and the argument count is checked
// before the UPS name. GET VAR with a UPS name but no variable has 1 argument where 2 are needed,
// so it gets INVALID-ARGUMENT whether or not the UPS exists.
template <std::size_t N>
ProtocolAnswer subCommand(const SubCommand (&table)[N], const Request& r)
{
    if (r.words.size() < 2) return error("INVALID-ARGUMENT");
    for (const SubCommand& sub : table) {
        if (!sameWord(r.words[1], sub.name)) continue;
        const Arguments arguments = r.words.mid(2);
        if (arguments.size() < sub.fewest || arguments.size() > sub.most) return error("INVALID-ARGUMENT");
        if (sub.namesUps && !sameWord(arguments[0], r.ups.upsName())) return error("UNKNOWN-UPS");
        return sub.answer(r, arguments);
    }
    return error("INVALID-ARGUMENT");
}

// --- login

// USERNAME and PASSWORD are taken once per connection, as the protocol's
// servers do; a second one is an error, not a change.
ProtocolAnswer setCredential(const Request& r, bool& isSet, QByteArray& value, const char* alreadySet)
{
    if (r.words.size() != 2) return error("INVALID-ARGUMENT");
    if (isSet) return error(alreadySet);
    // A flag of its own records that the word was given, so an empty one counts as set as well.
    // Whether it is right is not judged before LOGIN.
    isSet = true;
    value = r.words[1];
    return line("OK");
}

// The checks run from the session's state to the UPS name and last to the credentials. A refusal
// leaves the session unchanged, and since neither credential can be replaced, another pair needs a
// new connection.
ProtocolAnswer login(const Request& r)
{
    if (r.words.size() != 2) return error("INVALID-ARGUMENT");
    ProtocolSession& s = r.session;
    if (s.loggedIn) return error("ALREADY-LOGGED-IN");
    if (!s.usernameSet) return error("USERNAME-REQUIRED");
    if (!s.passwordSet) return error("PASSWORD-REQUIRED");
    if (!sameWord(r.words[1], r.ups.upsName())) return error("UNKNOWN-UPS");
    if (!r.ups.acceptsLogin(s.username, s.password)) {
        ProtocolAnswer refused = error("ACCESS-DENIED");
        // Set only when the credentials were judged and refused. A missing user name or a wrong
        // UPS name is a plain error and does not count as a failed login.
        refused.loginRefused = true;
        return refused;
    }
    s.loggedIn = true;
    return line("OK");
}

// --- the commands

struct Command {
    const char* name;
    ProtocolAnswer (*answer)(const Request&);
};

// The same error code as a refused LOGIN, but without loginRefused, so these commands do not count
// as failed logins.
ProtocolAnswer readOnly(const Request&) { return error("ACCESS-DENIED"); }

// Searched from the top without regard to case. None of the entries asks for a login, so GET and
// LIST work without one.
const Command kCommands[] = {
    {"VER",
     [](const Request&) { return line("KavrinUPS " KAVRIN_VERSION " - read-only network UPS server"); }},
    {"NETVER", [](const Request&) { return line("1.3"); }},
    {"HELP",
     [](const Request&) {
         return line("Commands: HELP VER NETVER GET LIST USERNAME PASSWORD LOGIN LOGOUT STARTTLS");
     }},
    // Clients ask for TLS first and go on in plain text when it is not there.
    {"STARTTLS", [](const Request&) { return error("FEATURE-NOT-CONFIGURED"); }},
    {"GET", [](const Request& r) { return subCommand(kGet, r); }},
    {"LIST", [](const Request& r) { return subCommand(kList, r); }},
    {"USERNAME",
     [](const Request& r) {
         return setCredential(r, r.session.usernameSet, r.session.username, "ALREADY-SET-USERNAME");
     }},
    {"PASSWORD",
     [](const Request& r) {
         return setCredential(r, r.session.passwordSet, r.session.password, "ALREADY-SET-PASSWORD");
     }},
    {"LOGIN", login},
    {"LOGOUT",
     [](const Request&) {
         ProtocolAnswer answer = line("OK Goodbye");
         // The goodbye is still an ordinary answer; the flag leaves the closing to the connection.
         // LOGOUT does not need a login before it.
         answer.close = true;
         return answer;
     }},
    // Nothing here changes the UPS, and this program alone is its primary.
    {"SET", readOnly},
    {"INSTCMD", readOnly},
    {"FSD", readOnly},
    {"PRIMARY", readOnly},
    {"MASTER", readOnly},
};

} // namespace

// An empty line gets an answer without text, not an error. The words after the command are left to
// its handler, and several, such as VER and LOGOUT, ignore them.
ProtocolAnswer AnswerRequest(const QList<QByteArray>& words, ProtocolSession& session, const ServedUps& ups)
{
    if (words.isEmpty()) return {};
    const Request request{words, session, ups};
    for (const Command& command : kCommands)
        if (sameWord(words[0], command.name)) return command.answer(request);
    return error("UNKNOWN-COMMAND");
}
