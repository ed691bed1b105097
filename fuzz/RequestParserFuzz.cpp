// Request lines of the network UPS protocol, as a client on the network sends
// them, through the server's word parser and its answers, one session across
// all lines (so a login's steps come in any order).
//
// Input: one byte of switches (bit 0: the UPS data is fresh, bit 1: a user
// and password are configured), then request lines separated by LF; a CR
// before the LF is dropped, as the connection does.
//
// Checked: words quote back to themselves; an unreadable line is one with an
// open quote or a lone backslash at its end; every answer is whole lines in
// the protocol's word syntax, with no control character, a known first word,
// a known error code and lists that close as they open; values read back
// exactly; only the configured user and password log in; only LOGOUT closes.
#include "FuzzSupport.h"

#include "netserver/ProtocolRequests.h"
#include "netserver/UpsVariables.h"
#include "platform/QuotedWords.h"

#include <algorithm>

namespace {

using fuzzsupport::ByteReader;

QString shown(const QByteArray& bytes) { return QString::fromLatin1(bytes.toPercentEncoding(" \"\\")); }

class FakeUps : public ServedUps {
public:
    FakeUps(bool fresh, bool credentials) : m_fresh(fresh), m_credentials(credentials)
    {
        UpsSnapshot snapshot;
        snapshot.identity.Manufacturer = QStringLiteral("Kavrin");
        // Quotes, a backslash and a character beyond ASCII for the quoting.
        snapshot.identity.Model = QStringLiteral("Online \"1000\" \\ 2U \u00b0");
        snapshot.identity.SerialNo = QStringLiteral("KO1K21070042");
        snapshot.readings.InputVoltage = 231;
        snapshot.readings.InputFrequency = Tenths{499};
        snapshot.readings.OutputStatus = 3;
        snapshot.readings.BatteryStatus = 2;
        snapshot.readings.BatteryVoltage = std::nullopt; // no reply: left out
        snapshot.readings.EventCode = 0x200;
        m_variables = UpsVariables(snapshot);
    }

    QByteArray upsName() const override { return "kavrin"; }
    QByteArray description() const override { return "Online \"1000\" \\ 2U"; }
    const QList<UpsVariable>* freshVariables() const override { return m_fresh ? &m_variables : nullptr; }
    QList<QByteArray> followers() const override { return {"192.0.2.7", "2001:db8::7"}; }
    bool acceptsLogin(const QByteArray& user, const QByteArray& password) const override
    {
        return m_credentials && !user.isEmpty() && user == kUser && password == kPassword;
    }

    const QByteArray* valueOf(const QByteArray& name) const
    {
        for (const UpsVariable& v : m_variables)
            if (v.name == name) return &v.value;
        return nullptr;
    }

    static constexpr const char* kUser = "follower";
    static constexpr const char* kPassword = "s3cret";

private:
    bool m_fresh;
    bool m_credentials;
    QList<UpsVariable> m_variables;
};

void checkWords(const QByteArray& line, const std::optional<QList<QByteArray>>& words)
{
    if (!words) {
        FUZZ_CHECK(line.contains('"') || line.endsWith('\\'),
                   "'%s' unreadable without a quote or a final backslash", qPrintable(shown(line)));
        return;
    }
    qsizetype bytes = 0;
    QByteArray requoted;
    for (const QByteArray& word : *words) {
        bytes += word.size();
        const std::optional<QList<QByteArray>> back = QuotedWords(QuotedWord(word));
        FUZZ_CHECK(back && back->size() == 1 && back->first() == word, "word '%s' does not quote back",
                   qPrintable(shown(word)));
        requoted += (requoted.isEmpty() ? "" : " ") + QuotedWord(word);
    }
    FUZZ_CHECK(bytes <= line.size(), "%lld bytes of words from a line of %lld", qlonglong(bytes),
               qlonglong(line.size()));
    FUZZ_CHECK(QuotedWords(requoted) == words, "the words of '%s' quoted again read differently",
               qPrintable(shown(line)));
}

bool knownFirstWord(const QByteArray& line)
{
    static const char* const kStarts[] = {
        "OK",        "ERR ", "VAR ",    "TYPE ", "DESC ",      "UPSDESC ",  "NUMLOGINS ", "BEGIN LIST ",
        "END LIST ", "UPS ", "CLIENT ", "1.3",   "KavrinUPS ", "Commands:", "OFF",
    };
    return std::any_of(std::begin(kStarts), std::end(kStarts),
                       [&](const char* start) { return line.startsWith(start); });
}

bool knownError(const QByteArray& code)
{
    static const char* const kCodes[] = {
        "ACCESS-DENIED",          "UNKNOWN-UPS",       "VAR-NOT-SUPPORTED",
        "CMD-NOT-SUPPORTED",      "INVALID-ARGUMENT",  "USERNAME-REQUIRED",
        "PASSWORD-REQUIRED",      "ALREADY-LOGGED-IN", "ALREADY-SET-USERNAME",
        "ALREADY-SET-PASSWORD",   "UNKNOWN-COMMAND",   "DATA-STALE",
        "FEATURE-NOT-CONFIGURED", "UNKNOWN",
    };
    return std::any_of(std::begin(kCodes), std::end(kCodes),
                       [&](const char* known) { return code == known; });
}

void checkAnswer(const QList<QByteArray>& words, const ProtocolAnswer& answer, const ProtocolSession& before,
                 const ProtocolSession& after, const FakeUps& ups)
{
    const QByteArray request = words.join(' ');
    FUZZ_CHECK(answer.text.endsWith('\n'), "answer to '%s' is no whole line: '%s'",
               qPrintable(shown(request)), qPrintable(shown(answer.text)));
    const QList<QByteArray> lines = answer.text.chopped(1).split('\n');
    for (const QByteArray& line : lines) {
        for (const char c : line)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "control byte in '%s' for '%s'",
                       qPrintable(shown(line)), qPrintable(shown(request)));
        FUZZ_CHECK(knownFirstWord(line), "unknown answer '%s' for '%s'", qPrintable(shown(line)),
                   qPrintable(shown(request)));
        const std::optional<QList<QByteArray>> parts = QuotedWords(line);
        FUZZ_CHECK(parts && !parts->isEmpty(), "answer '%s' is not in words", qPrintable(shown(line)));
        if (line.startsWith("ERR "))
            FUZZ_CHECK(lines.size() == 1 && parts->size() == 2 && knownError(parts->at(1)),
                       "error answer '%s'", qPrintable(shown(line)));
        // A value reads back as the server holds it.
        if (line.startsWith("VAR ")) {
            FUZZ_CHECK(parts->size() == 4, "VAR line '%s'", qPrintable(shown(line)));
            const QByteArray* value = ups.valueOf(parts->at(2));
            FUZZ_CHECK(value && *value == parts->at(3), "VAR line '%s' does not give the value held",
                       qPrintable(shown(line)));
        }
    }
    if (lines.first().startsWith("BEGIN LIST ")) {
        const QByteArray what = lines.first().mid(11);
        FUZZ_CHECK(lines.size() >= 2 && lines.last() == "END LIST " + what, "list '%s' not closed",
                   qPrintable(shown(answer.text)));
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            FUZZ_CHECK(!lines[i].startsWith("BEGIN LIST ") && !lines[i].startsWith("END LIST "),
                       "nested list in '%s'", qPrintable(shown(answer.text)));
    } else {
        FUZZ_CHECK(lines.size() == 1, "%lld lines without a list for '%s'", qlonglong(lines.size()),
                   qPrintable(shown(request)));
    }

    const bool isLogin = words.first().compare("LOGIN", Qt::CaseInsensitive) == 0;
    const bool isLogout = words.first().compare("LOGOUT", Qt::CaseInsensitive) == 0;
    FUZZ_CHECK(answer.close == isLogout, "'%s' %s the connection", qPrintable(shown(request)),
               answer.close ? "closes" : "keeps");
    FUZZ_CHECK(!answer.loginRefused || (isLogin && answer.text == "ERR ACCESS-DENIED\n"),
               "'%s' counted as a failed login: '%s'", qPrintable(shown(request)),
               qPrintable(shown(answer.text)));
    if (after.loggedIn && !before.loggedIn)
        FUZZ_CHECK(isLogin && after.username == FakeUps::kUser && after.password == FakeUps::kPassword &&
                       ups.acceptsLogin(after.username, after.password),
                   "'%s' logged in as '%s'", qPrintable(shown(request)), qPrintable(shown(after.username)));
    FUZZ_CHECK(before.loggedIn <= after.loggedIn, "'%s' logged out without closing",
               qPrintable(shown(request)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader input(data, size);
    // Made once: the variables' formatting is not what is fuzzed here.
    static const FakeUps kUps[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    const FakeUps& ups = kUps[input.byte() & 3];
    ProtocolSession session;
    while (!input.atEnd()) {
        QByteArray line = input.until('\n');
        if (line.endsWith('\r')) line.chop(1);
        const std::optional<QList<QByteArray>> words = QuotedWords(line);
        checkWords(line, words);
        if (!words || words->isEmpty()) continue;
        const ProtocolSession before = session;
        const ProtocolAnswer answer = AnswerRequest(*words, session, ups);
        checkAnswer(*words, answer, before, session, ups);
        if (answer.close) break; // the connection ends after the goodbye
    }
    return 0;
}
