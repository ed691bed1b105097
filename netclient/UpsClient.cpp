/*
 * Holds a conversation with the server one request at a time, as a state machine: m_step says
 * which reply is awaited, send() sets it and restarts the one timer, and each line read is routed
 * by it. A start runs through connecting and the optional USERNAME, PASSWORD and LOGIN to Idle; a
 * poll leaves Idle for LIST VAR or a chain of GET VAR and returns with the variables. Failures
 * other than stale data pass through drop(), which raises m_generation, so code that called a
 * handler or emitted a signal compares its saved copy before it goes on.
 */
#include "netclient/UpsClient.h"

#include "platform/ControlTrim.h"
#include "platform/QuotedWords.h"

#include <QTcpSocket>

#include <utility>

namespace {

using Words = QList<QByteArray>;

// Used for UPS names in replies: a server may echo the name in another case than it was asked
// with.
bool sameWord(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// 5000 ms reads "5", 1500 ms reads "1.5".
QString secondsOf(std::chrono::milliseconds time) { return QString::number(time.count() / 1000.0); }

// A line break inside a word would end the request early and start another.
bool holdsLineBreak(const QByteArray& text) { return text.contains('\n') || text.contains('\r'); }

// What a log line shows of a reply: its start, one line, quoted.
QString excerpt(const QByteArray& line)
{
    // Counted in bytes, before decoding: a 61-byte line shows its first 60 bytes and "...", and a
    // character cut in two there shows as a replacement character.
    constexpr qsizetype kShown = 60;
    QString shown = BlankControls(QString::fromUtf8(line.left(kShown)));
    if (line.size() > kShown) shown += QStringLiteral("...");
    return u'"' + shown + u'"';
}

bool isError(const Words& words) { return !words.isEmpty() && words[0] == "ERR"; }

} // namespace

UpsClient::UpsClient(QObject* parent) : QObject(parent)
{
    // Each request arms the timer again, so one expiry stands for one unanswered request.
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &UpsClient::answerLate);
}

// Cuts the socket's signals off first, so that closing it cannot call into an object half
// destroyed.
UpsClient::~UpsClient() { drop(); }

void UpsClient::start(const ServerAddress& server, const QByteArray& upsName, const QByteArray& user,
                      const QByteArray& password)
{
    drop();
    // Compared before the members are overwritten. A reconnect to the same server and UPS keeps
    // the fallback to GET VAR and spares a LIST VAR that would be refused again.
    if (server != m_server || upsName != m_ups) m_getOneByOne = false;
    m_server = server;
    m_ups = upsName;
    m_user = user;
    m_password = password;

    if (upsName.isEmpty() || holdsLineBreak(upsName) || holdsLineBreak(user) || holdsLineBreak(password)) {
        // Told from the event loop, as every other failure is.
        const quint64 generation = m_generation;
        const bool badName = upsName.isEmpty() || holdsLineBreak(upsName);
        QMetaObject::invokeMethod(
            this,
            [this, generation, badName] {
                // A stop() or another start() before the event loop gets here has raised
                // m_generation through drop(), so this outdated failure stays untold.
                if (generation != m_generation) return;
                if (badName)
                    fail(Reason::UnknownUps, QStringLiteral("the UPS name is empty or holds a line break"));
                else
                    fail(Reason::AccessDenied, QStringLiteral("the user or password holds a line break"));
            },
            Qt::QueuedConnection);
        return;
    }

    m_socket = new QTcpSocket(this);
    // Qt holds no more than one line's worth for us between reads.
    m_socket->setReadBufferSize(kMaxLineBytes);
    connect(m_socket, &QTcpSocket::connected, this, &UpsClient::socketConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &UpsClient::readReplies);
    connect(m_socket, &QTcpSocket::disconnected, this, &UpsClient::socketLost);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &UpsClient::socketLost);
    // Set before connecting, so that a socket error finds Connecting and is told as Refused. The
    // timer covers the host lookup as well.
    m_step = Step::Connecting;
    m_answerTimer.start(m_answerTimeout);
    m_socket->connectToHost(server.host, server.port);
}

void UpsClient::poll()
{
    if (!m_socket || m_step == Step::Logout) return;
    // Still connecting or logging in. The wish is a flag, not a count: several early polls become
    // one.
    if (!m_connected) {
        m_pollWanted = true;
        return;
    }
    if (m_step == Step::Idle) pollNow();
}

void UpsClient::logout()
{
    if (m_step == Step::Logout) return;
    // There is nobody to say goodbye to yet. loggedOut() is queued, so the caller gets it after
    // this call has returned.
    if (!m_socket || m_step == Step::Connecting) {
        drop();
        QMetaObject::invokeMethod(this, &UpsClient::loggedOut, Qt::QueuedConnection);
        return;
    }
    // Replies to a request still out are passed over until the goodbye.
    m_connected = false;
    m_pollWanted = false;
    // This may overtake a poll or login under way: with the step changed, reply() ignores what
    // still comes for it, and the timer starts afresh for the goodbye.
    send(Step::Logout, "LOGOUT", "LOGOUT");
}

void UpsClient::stop() { drop(); }

void UpsClient::socketConnected()
{
    // Both are needed, the same condition as in LoggedIn(); a user without a password only reads.
    if (!m_user.isEmpty() && !m_password.isEmpty())
        send(Step::Username, "USERNAME", "USERNAME " + WordAsNeeded(m_user));
    else
        becomeConnected();
}

void UpsClient::socketLost()
{
    if (!m_socket) return;
    // What the server said before it closed tells more than the closing.
    const quint64 generation = m_generation;
    // For example, an ERR ACCESS-DENIED followed by a close is told as AccessDenied; the
    // generation has then changed and Closed is not told on top.
    if (m_socket->bytesAvailable() > 0) readReplies();
    if (generation != m_generation) return;

    // A close during LOGOUT counts as the goodbye, even without "OK Goodbye".
    if (m_step == Step::Logout) return finishLogout();
    if (m_step == Step::Connecting)
        return fail(Reason::Refused, QStringLiteral("cannot connect: %1").arg(m_socket->errorString()));
    // UnknownSocketError is also what a socket reports when no error was set, so it counts as a
    // plain close.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
        m_socket->error() == QAbstractSocket::UnknownSocketError)
        return fail(Reason::Closed, QStringLiteral("the server closed the connection"));
    fail(Reason::Closed, QStringLiteral("the connection broke: %1").arg(m_socket->errorString()));
}

void UpsClient::readReplies()
{
    // Loops because one read may leave bytes in the socket, for which no further readyRead is
    // certain to come.
    while (m_socket && m_socket->bytesAvailable() > 0) {
        // Never more than a line's worth unread in the buffer: one byte past
        // the bound tells that a line crossed it.
        const QByteArray chunk = m_socket->read(kMaxLineBytes + 1 - m_input.size());
        if (chunk.isEmpty()) return;
        m_input += chunk;
        if (!takeLines()) return;
        // After takeLines() only an unfinished line is left. With 100 bytes held, the read above
        // asks for at most 65,437 more; reaching 65,537 without a line break is the failure.
        if (m_input.size() > kMaxLineBytes)
            return fail(Reason::Garbage,
                        QStringLiteral("a reply line longer than %1 KiB").arg(kMaxLineBytes / 1024));
    }
}

bool UpsClient::takeLines()
{
    // reply() can end in drop(), which empties m_input and makes the offsets below meaningless;
    // the generation tells before the next search.
    const quint64 generation = m_generation;
    qsizetype begin = 0;
    while (true) {
        const qsizetype end = m_input.indexOf('\n', begin);
        if (end < 0) break;
        QByteArray line = m_input.mid(begin, end - begin);
        if (line.endsWith('\r')) line.chop(1);
        // Checked before the line is taken: the variables never hold more.
        if (m_step == Step::ListVar || m_step == Step::GetVar) {
            // Line ends count too, and the sum runs on over all GET VAR replies of a poll, since
            // only pollNow() resets it.
            m_pollBytes += end + 1 - begin;
            if (m_pollBytes > kMaxPollBytes) {
                fail(Reason::Garbage,
                     m_step == Step::ListVar
                         ? QStringLiteral("a reply to LIST VAR longer than %1 KiB").arg(kMaxPollBytes / 1024)
                         : QStringLiteral("replies to GET VAR longer than %1 KiB in all")
                               .arg(kMaxPollBytes / 1024));
                return false;
            }
        }
        begin = end + 1;
        reply(line);
        if (generation != m_generation) return false; // dropped, or started anew by a signal's receiver
    }
    // Removed once for all lines taken, rather than shifting the buffer after each; an unfinished
    // line stays for the next read.
    m_input.remove(0, begin);
    return true;
}

// The time runs from the request, not from the last line: a LIST VAR reply must be complete, down
// to its END line, within one time-out.
void UpsClient::answerLate()
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::Connecting:
        return fail(Reason::NoAnswer,
                    QStringLiteral("no connection within %1 s").arg(secondsOf(m_answerTimeout)));
    // A server that stays silent must not hold up the logout: it ends as if the goodbye had come.
    case Step::Logout:
        return finishLogout();
    default:
        return fail(Reason::NoAnswer, QStringLiteral("no answer to %1 within %2 s")
                                          .arg(QString::fromUtf8(m_request), secondsOf(m_answerTimeout)));
    }
}

void UpsClient::reply(const QByteArray& line)
{
    switch (m_step) {
    case Step::Username:
    case Step::Password:
    case Step::Login:
        return credentialReply(line);
    case Step::ListVar:
        return listReply(line);
    case Step::GetVar:
        return getReply(line);
    case Step::Logout:
        if (line.startsWith("OK Goodbye")) finishLogout();
        return;
    // An unasked line cannot be ignored here: the next one could be mistaken for the answer to a
    // later request.
    case Step::Idle:
    case Step::Connecting:
        return fail(Reason::Garbage, QStringLiteral("a reply nothing was asked for: %1").arg(excerpt(line)));
    }
}

void UpsClient::credentialReply(const QByteArray& line)
{
    const std::optional<Words> words = QuotedWords(line);
    if (!words || words->isEmpty()) return garbage(line);
    // Each OK releases the next request: USERNAME, then PASSWORD, then LOGIN, whose OK makes the
    // client connected.
    if (words->first() == "OK") {
        if (m_step == Step::Username)
            send(Step::Password, "PASSWORD", "PASSWORD " + WordAsNeeded(m_password));
        else if (m_step == Step::Password)
            send(Step::Login, "LOGIN", "LOGIN " + WordAsNeeded(m_ups));
        else
            becomeConnected();
        return;
    }
    if (!isError(*words)) return garbage(line);
    // value(1) gives an empty code for a bare "ERR", which then falls through to AccessDenied.
    const QByteArray code = words->value(1);
    if (m_step == Step::Login && code == "UNKNOWN-UPS")
        return fail(Reason::UnknownUps, QStringLiteral("the server does not serve this UPS (UNKNOWN-UPS)"));
    fail(Reason::AccessDenied,
         QStringLiteral("%1 refused (%2)")
             .arg(QString::fromUtf8(m_request), BlankControls(QString::fromUtf8(code))));
}

void UpsClient::listReply(const QByteArray& line)
{
    const std::optional<Words> words = QuotedWords(line);
    if (!words) return garbage(line);
    const Words& w = *words;
    // Until BEGIN an error is a valid answer; once inside the list, an ERR line is garbage.
    if (!m_inList) {
        if (isError(w)) {
            if (variableError(w.value(1))) return;
            // A server without LIST VAR: each variable is asked for by name,
            // from now on.
            m_getOneByOne = true;
            return getFirst();
        }
        if (w.size() != 4 || w[0] != "BEGIN" || w[1] != "LIST" || w[2] != "VAR" || !sameWord(w[3], m_ups))
            return garbage(line);
        m_inList = true;
        return;
    }
    // BEGIN is not counted but END is, so 4,095 variables and END just fit. Checked before the
    // line is stored.
    if (++m_listLines > kMaxListLines)
        return fail(Reason::Garbage, QStringLiteral("a list of more than %1 lines").arg(kMaxListLines));
    if (w.size() == 4 && w[0] == "VAR" && sameWord(w[1], m_ups)) {
        m_variables.insert(w[2], w[3]);
        return;
    }
    if (w.size() == 4 && w[0] == "END" && w[1] == "LIST" && w[2] == "VAR" && sameWord(w[3], m_ups))
        return pollDone();
    garbage(line);
}

// Takes one GET VAR reply and asks for the next name. The variable's name must match exactly,
// which shows that replies and requests are still in step.
void UpsClient::getReply(const QByteArray& line)
{
    const std::optional<Words> words = QuotedWords(line);
    if (!words) return garbage(line);
    const Words& w = *words;
    if (isError(w)) {
        const QByteArray code = w.value(1);
        if (variableError(code)) return;
        // One variable the server lacks is no failure: it stays out of m_variables and the chain
        // goes on.
        if (code == "VAR-NOT-SUPPORTED") return getNext();
        return fail(Reason::Garbage,
                    QStringLiteral("%1 refused (%2)")
                        .arg(QString::fromUtf8(m_request), BlankControls(QString::fromUtf8(code))));
    }
    if (w.size() != 4 || w[0] != "VAR" || !sameWord(w[1], m_ups) || w[2] != m_getting) return garbage(line);
    m_variables.insert(w[2], w[3]);
    getNext();
}

bool UpsClient::variableError(const QByteArray& code)
{
    if (code == "DATA-STALE") {
        // The UPS may answer its server again by the next poll: the
        // connection, and the login with it, stays.
        m_step = Step::Idle;
        m_answerTimer.stop();
        m_inList = false;
        // Values already read in this poll are dropped, so no half-read state is handed out. The
        // signal comes last, when a receiver may already poll() again.
        m_variables.clear();
        emit failed(Reason::Stale, logLine(QStringLiteral("the server has no fresh data (DATA-STALE)")));
        return true;
    }
    if (code == "UNKNOWN-UPS") {
        fail(Reason::UnknownUps, QStringLiteral("the server does not serve this UPS (UNKNOWN-UPS)"));
        return true;
    }
    if (code == "ACCESS-DENIED") {
        fail(Reason::AccessDenied,
             QStringLiteral("%1 refused (ACCESS-DENIED)").arg(QString::fromUtf8(m_request)));
        return true;
    }
    // The caller decides about other codes: listReply() turns to GET VAR, getReply() fails.
    return false;
}

// Needs a socket and the Idle step; both callers see to that.
void UpsClient::pollNow()
{
    m_variables.clear();
    m_inList = false;
    m_listLines = 0;
    m_pollBytes = 0;
    if (m_getOneByOne)
        getFirst();
    else
        send(Step::ListVar, "LIST VAR", "LIST VAR " + WordAsNeeded(m_ups));
}

// Also entered in the middle of a poll, after a refused LIST VAR; m_pollBytes is therefore left as
// it is.
void UpsClient::getFirst()
{
    m_variables.clear();
    m_names = FollowedVariableNames();
    getNext();
}

void UpsClient::getNext()
{
    // The names shrink by one per request; when none is left, the poll is complete.
    if (m_names.isEmpty()) return pollDone();
    m_getting = m_names.takeFirst();
    send(Step::GetVar, "GET VAR " + m_getting, "GET VAR " + WordAsNeeded(m_ups) + ' ' + m_getting);
}

// Needs a live socket. `shown` ends up in log lines, so the PASSWORD request passes its bare verb
// there and the secret only in `line`.
void UpsClient::send(Step step, const QByteArray& shown, const QByteArray& line)
{
    m_step = step;
    m_request = shown;
    m_socket->write(line + '\n');
    // Every request gets the full time: with 5 s, a chain of 20 GET VAR could last nearly 100 s
    // without failing.
    m_answerTimer.start(m_answerTimeout);
}

void UpsClient::becomeConnected()
{
    m_step = Step::Idle;
    m_answerTimer.stop();
    m_connected = true;
    const quint64 generation = m_generation;
    emit connected();
    if (generation != m_generation) return;
    // A receiver of connected() may have polled or logged out already; the step is then no longer
    // Idle and no second request goes out.
    if (std::exchange(m_pollWanted, false) && m_step == Step::Idle) pollNow();
}

void UpsClient::pollDone()
{
    m_step = Step::Idle;
    m_answerTimer.stop();
    m_inList = false;
    // Moved out before the signal, since a receiver that polls again clears m_variables.
    const FollowedState state = FollowedStateOf(std::exchange(m_variables, {}));
    emit polled(state);
}

void UpsClient::finishLogout()
{
    // Dropped before the signal, so that a receiver may call start() at once without losing the
    // new connection.
    drop();
    emit loggedOut();
}

void UpsClient::drop()
{
    m_answerTimer.stop();
    // Raised even without a socket: that is what cancels the queued failure of start().
    ++m_generation;
    m_step = Step::Idle;
    m_connected = false;
    m_pollWanted = false;
    m_input.clear();
    m_inList = false;
    m_variables.clear();
    m_names.clear();
    // m_socket is null before abort() runs, so anything that looks at it meanwhile finds no
    // connection. abort() closes at once and discards unsent bytes.
    if (QTcpSocket* socket = std::exchange(m_socket, nullptr)) {
        // Deleted later: this may run inside one of the socket's own signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Callers build `what` first, while the socket's error text can still be read; the signal comes
// last because a receiver may start() anew.
void UpsClient::fail(Reason reason, const QString& what)
{
    drop();
    emit failed(reason, logLine(what));
}

void UpsClient::garbage(const QByteArray& line)
{
    fail(Reason::Garbage, QStringLiteral("a reply to %1 that is not the network UPS protocol: %2")
                              .arg(QString::fromUtf8(m_request), excerpt(line)));
}

QString UpsClient::logLine(const QString& what) const
{
    // One arg() call fills all three places together, so a "%3" within the UPS name is not taken
    // for a placeholder.
    return QStringLiteral("Following %1@%2: %3")
        .arg(BlankControls(QString::fromUtf8(m_ups)), m_server.Shown(), what);
}
