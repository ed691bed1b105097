// The desktop notifier against a stand-in notification service on a private
// dbus-daemon; the user's own session bus is never touched.
#include "platform/DesktopNotifier.h"
#include "support/PrivateBus.h"
#include "support/StandInNotifications.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

constexpr auto kService = kNotificationsService;
constexpr auto kPath = kNotificationsPath;
constexpr auto kInterface = kNotificationsInterface;
constexpr auto kClientConnection = "notifier-client";
constexpr auto kNoBusConnection = "notifier-no-bus";

} // namespace

namespace {

// One call of the fallback callback. The defaulted comparison lets a test compare the whole vector
// at once, which checks number, order and contents together.
struct FellBack {
    QString title;
    QString text;
    int timeoutMs;
    bool operator==(const FellBack&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FellBack; without it a failure would print raw bytes.
void PrintTo(const FellBack& f, std::ostream* os)
{
    *os << "{" << f.title.toStdString() << ", " << f.text.toStdString() << ", " << f.timeoutMs << "}";
}

// Every message Qt or the notifier prints while it lives.
class CapturedMessages {
public:
    // Qt takes a plain function as handler, with no object to go with it, so Record is static and
    // the list is shared by all instances. It is cleared here so that messages of an earlier test
    // do not count.
    CapturedMessages() : m_previous(qInstallMessageHandler(&Record)) { s_messages.clear(); }
    // Puts back the handler found at construction. Overlapping instances would have to end in
    // reverse order, or a handler already replaced would be installed again.
    ~CapturedMessages() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    static void Record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        s_messages << message;
    }

    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

// Runs what is already queued, so a late second call would show up.
void DeliverQueuedCalls() { QCoreApplication::sendPostedEvents(); }

// Starts the private bus and opens the client connection for each test, but neither registers the
// service nor makes the notifier: tests that need the service missing or late build on this class
// directly.
class DesktopNotifierFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means the bus runs; otherwise it holds the reason, and the test is
        // skipped rather than failed on a machine where no private bus can be started.
        const QString why = bus.start();
        if (!why.isEmpty()) GTEST_SKIP() << "no private D-Bus: " << why.toStdString();
        const QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), kClientConnection);
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    }

    void TearDown() override
    {
        // The notifier goes first, while the connection it was given is still open. The names are
        // then dropped from Qt's process-wide table, so that the next test connects to its own bus
        // instead of getting the old connection back under the same name.
        notifier.reset();
        for (const char* name : {kClientConnection, kStandInConnection, kNoBusConnection})
            QDBusConnection::disconnectFromBus(name);
    }

    // Looks up the connection by name, so it is usable only after SetUp has opened it.
    static QDBusConnection client() { return QDBusConnection(kClientConnection); }

    // An ASSERT leaves only this function, so a test that calls it wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void registerStandIn()
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), kStandInConnection);
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        // The object is exported before the service name is taken, so whoever sees the name can
        // already reach the object.
        ASSERT_TRUE(connection.registerObject(kPath, &standIn, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(kService)) << connection.lastError().message().toStdString();
    }

    void makeNotifier(const QDBusConnection& connection)
    {
        // The callback stores into fellBack through this; the notifier is declared after that
        // vector and is therefore destroyed before it.
        notifier = std::make_unique<DesktopNotifier>(
            [this](const QString& title, const QString& text, int timeoutMs) {
                fellBack.push_back({title, text, timeoutMs});
            },
            connection);
    }

    // Everything the notifier sent so far has reached the stand-in, and all
    // the stand-in sent before answering this has reached the notifier: the
    // bus keeps the order of messages between two connections, and Qt hands
    // them on in that order.
    bool roundTrip()
    {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
        QDBusPendingCallWatcher watcher(client().asyncCall(call));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        // False both when no answer comes in time and when the answer is an error, for example
        // because nobody owns the service name.
        return WaitFor([&] { return answered; }) && !watcher.isError();
    }

    // Shows a balloon and waits until the notifier knows its id.
    void showAndWait(const QString& title)
    {
        // Needs a service that answers at once; with holdAnswers set the round trip would succeed
        // while the id is still unknown.
        notifier->Show(title, "text", Notifier::Icon::Information, 5000);
        ASSERT_TRUE(roundTrip());
    }

    PrivateBus bus;
    StandInNotifications standIn;
    std::vector<FellBack> fellBack;
    std::unique_ptr<DesktopNotifier> notifier;
};

// For tests in which the service is there from the start. Its TearDown adds a check to each of
// them: no balloon may have gone to the fallback.
class DesktopNotifierServiceFixture : public DesktopNotifierFixture {
protected:
    void SetUp() override
    {
        DesktopNotifierFixture::SetUp();
        // GTEST_SKIP and ASSERT in the base SetUp return only from that function, so the outcome
        // has to be asked for here before going on without a bus.
        if (IsSkipped() || HasFatalFailure()) return;
        registerStandIn();
        makeNotifier(client());
    }

    void TearDown() override
    {
        EXPECT_TRUE(fellBack.empty()) << "fell back although the service answers";
        DesktopNotifierFixture::TearDown();
    }
};

// ---------------------------------------------------------------- one balloon

struct LookCase {
    const char* name;
    Notifier::Icon icon;
    int timeoutMs;
    QString appIcon;
    // The notification specification defines urgency as a byte: 0 is low, 1 normal, 2 critical.
    uchar urgency;
    // What must arrive at the service for the timeoutMs given to Show; the two differ only for the
    // row that passes -7.
    int expireTimeout;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class LookCases : public DesktopNotifierServiceFixture, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LookCases, ShowSendsTheBalloonAndWithdrawClosesExactlyIt)
{
    const LookCase& c = GetParam();
    notifier->Show("Power failure", "The UPS runs on battery.", c.icon, c.timeoutMs);
    // No events have run since Show was called, so an entry here would mean that Show itself had
    // let them run or waited for the service.
    EXPECT_TRUE(standIn.notified.empty()) << "asked inside Show";
    ASSERT_TRUE(roundTrip());
    ASSERT_EQ(standIn.notified.size(), 1u);
    const Notified& n = standIn.notified.front();
    EXPECT_EQ(n.appName, QCoreApplication::applicationName());
    // Zero asks for a new balloon; any other value names the one to replace.
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.appIcon, c.appIcon);
    EXPECT_EQ(n.summary, "Power failure");
    EXPECT_EQ(n.body, "The UPS runs on battery.");
    EXPECT_TRUE(n.actions.isEmpty());
    // A missing hint would read as 0, which no row expects. The message adds the type the hint
    // arrived with, since the number alone would not show that.
    EXPECT_EQ(n.hints.value("urgency").value<uchar>(), c.urgency) << n.hints.value("urgency").typeName();
    EXPECT_EQ(n.expireTimeout, c.expireTimeout);

    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(standIn.closed, std::vector<uint>{StandInNotifications::kFirstId});
}

// In the specification an expiry of 0 keeps the balloon until it is closed and -1 leaves the time
// to the desktop. Both pass through unchanged, while the other negative value, -7, must be sent as
// -1.
const LookCase kLookCases[] = {
    {"Information", Notifier::Icon::Information, 5000, "dialog-information", 1, 5000},
    {"WarningUntilWithdrawn", Notifier::Icon::Warning, 0, "dialog-warning", 1, 0},
    {"ErrorIsCritical", Notifier::Icon::Error, -1, "dialog-error", 2, -1},
    {"NoIconAndABadTimeoutLeavesItToTheDesktop", Notifier::Icon::None, -7, "", 1, -1},
};

INSTANTIATE_TEST_SUITE_P(DesktopNotifier, LookCases, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- replacing and withdrawing

TEST_F(DesktopNotifierServiceFixture, ANewBalloonReplacesTheOneShownButNotAWithdrawnOne)
{
    showAndWait("first");
    showAndWait("second");
    notifier->Withdraw();
    showAndWait("third");
    showAndWait("fourth");

    ASSERT_EQ(standIn.notified.size(), 4u);
    // "first" gets kFirstId, "second" replaces it under the same id, and Withdraw closes that id.
    // "third" therefore starts with 0 and gets kFirstId + 1, which "fourth" then names as the one
    // to replace.
    const uint first = StandInNotifications::kFirstId;
    EXPECT_EQ(standIn.notified[0].replacesId, 0u);
    EXPECT_EQ(standIn.notified[1].replacesId, first);
    EXPECT_EQ(standIn.notified[2].replacesId, 0u);
    EXPECT_EQ(standIn.notified[3].replacesId, first + 1);
    EXPECT_EQ(standIn.closed, std::vector<uint>{first});
}

TEST_F(DesktopNotifierServiceFixture, WithdrawBeforeTheAnswerClosesTheBalloonOnceItsIdIsKnown)
{
    standIn.holdAnswers = true;
    notifier->Show("first", "text", Notifier::Icon::Warning, 0);
    ASSERT_TRUE(WaitFor([&] { return standIn.notified.size() == 1; }));
    // A balloon still waiting for the first answer goes with the withdrawal.
    notifier->Show("second", "text", Notifier::Icon::Warning, 0);
    notifier->Withdraw();
    // The round trip proves that no close request was merely on its way when the list is checked.
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(standIn.closed.empty()) << "closed before its id was known";

    standIn.answerHeld();
    ASSERT_TRUE(WaitFor([&] { return !standIn.closed.empty(); }));
    // The late close has used up the id, so a second Withdraw must add nothing to the closed list.
    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(standIn.closed, std::vector<uint>{StandInNotifications::kFirstId});
    // "second" was dropped by the withdrawal; had it been kept, the first answer would have sent
    // it as a second request.
    EXPECT_EQ(standIn.notified.size(), 1u);
}

// Only one request may be open at a time. The first goes out at once, "second" is overwritten by
// "third" while waiting, and the answer releases "third" with the id just learnt, so no balloon is
// left behind that nobody can close.
TEST_F(DesktopNotifierServiceFixture, BalloonsShownWhileWaitingCollapseIntoTheNewestWhichReplacesTheFirst)
{
    standIn.holdAnswers = true;
    notifier->Show("first", "text", Notifier::Icon::Warning, 0);
    notifier->Show("second", "text", Notifier::Icon::Warning, 0);
    notifier->Show("third", "text", Notifier::Icon::Error, 0);
    ASSERT_TRUE(roundTrip());
    ASSERT_EQ(standIn.notified.size(), 1u) << "asked again before the first answer";

    standIn.answerHeld();
    ASSERT_TRUE(WaitFor([&] { return standIn.notified.size() == 2; }));
    EXPECT_EQ(standIn.notified[1].summary, "third");
    EXPECT_EQ(standIn.notified[1].replacesId, StandInNotifications::kFirstId);
    // holdAnswers is still set, so the answer for "third" has to be released too. Nothing waits
    // any more, and it must cause neither a third request nor a close.
    standIn.answerHeld();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(standIn.notified.size(), 2u);
    EXPECT_TRUE(standIn.closed.empty());
}

TEST_F(DesktopNotifierServiceFixture, WithdrawWithNothingShownSendsNothing)
{
    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(standIn.closed.empty());

    showAndWait("shown");
    notifier->Withdraw();
    // The first Withdraw forgets the id as it sends the close, so this one finds nothing shown.
    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(standIn.closed, std::vector<uint>{StandInNotifications::kFirstId});
}

// One announcement by the desktop that a balloon was closed, and the ids a later Withdraw must
// still close.
struct ClosedCase {
    const char* name;
    uint idOffset; // from our balloon's id
    std::vector<uint> closedByWithdraw;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedCases : public DesktopNotifierServiceFixture, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedCases, ABalloonTheDesktopClosedIsNotClosedAgain)
{
    const ClosedCase& c = GetParam();
    showAndWait("shown");
    // The signal goes to every listener, whichever program owns the balloon, so the notifier has
    // to compare ids. With offset 0 it forgets its balloon; with offset 5 it must keep it and
    // close kFirstId on Withdraw.
    standIn.announceClosed(StandInNotifications::kFirstId + c.idOffset, kExpired);
    // The signal was sent before this answer, so it has been handled once the round trip is done.
    ASSERT_TRUE(roundTrip());

    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(standIn.closed, c.closedByWithdraw);
}

const ClosedCase kClosedCases[] = {
    {"Ours", 0, {}},
    {"SomeoneElses", 5, {StandInNotifications::kFirstId}},
};

INSTANTIATE_TEST_SUITE_P(DesktopNotifier, ClosedCases, ::testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- without the service

enum class Failure { NoBus, NoService, ErrorAnswer };

struct MissingCase {
    const char* name;
    Failure failure;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

// Built on the plain fixture, because the service fixture fails a test as soon as anything falls
// back.
class MissingCases : public DesktopNotifierFixture, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingCases, EachBalloonFallsBackOnceAndSilently)
{
    const MissingCase& c = GetParam();
    QDBusConnection connection = client();
    if (c.failure == Failure::NoBus) {
        // Needs a connection name of its own: under kClientConnection Qt would return the
        // connection that SetUp has already opened.
        connection = QDBusConnection::connectToBus(bus.unusedAddress(), kNoBusConnection);
        ASSERT_FALSE(connection.isConnected());
    }
    if (c.failure == Failure::ErrorAnswer) {
        standIn.errorName = "org.freedesktop.DBus.Error.Failed";
        ASSERT_NO_FATAL_FAILURE(registerStandIn());
    }
    // Installed before the notifier is made, so that warnings from its construction count as well.
    const CapturedMessages captured;
    makeNotifier(connection);

    notifier->Show("Power failure", "On battery", Notifier::Icon::Warning, 3000);
    // Waits for each fallback before the next Show, since a balloon shown while another is pending
    // could be replaced by a newer one and the count would then depend on timing.
    ASSERT_TRUE(WaitFor([&] { return fellBack.size() == 1; }));
    notifier->Show("Power back", "Mains restored", Notifier::Icon::Information, 0);
    ASSERT_TRUE(WaitFor([&] { return fellBack.size() == 2; }));
    notifier->Withdraw();
    DeliverQueuedCalls();

    const std::vector<FellBack> expected{{"Power failure", "On battery", 3000},
                                         {"Power back", "Mains restored", 0}};
    // The timeouts 3000 and 0 reach the fallback just as they were given to Show.
    EXPECT_EQ(fellBack, expected);
    EXPECT_TRUE(captured.messages().isEmpty()) << captured.messages().join('\n').toStdString();
    if (c.failure == Failure::ErrorAnswer) {
        ASSERT_TRUE(roundTrip());
        // Two requests for two balloons: an error is neither retried nor does it stop the next
        // balloon from trying the service. No id was ever learnt, so Withdraw has nothing to
        // close.
        EXPECT_EQ(standIn.notified.size(), 2u);
        EXPECT_TRUE(standIn.closed.empty());
    }
}

const MissingCase kMissingCases[] = {
    {"NoBus", Failure::NoBus},
    {"NoServiceOnTheBus", Failure::NoService},
    {"ServiceAnswersAnError", Failure::ErrorAnswer},
};

INSTANTIATE_TEST_SUITE_P(DesktopNotifier, MissingCases, ::testing::ValuesIn(kMissingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopNotifierFixture, AServiceThatStartsLaterIsUsed)
{
    makeNotifier(client());
    notifier->Show("early", "text", Notifier::Icon::Information, 1000);
    ASSERT_TRUE(WaitFor([&] { return fellBack.size() == 1; }));

    ASSERT_NO_FATAL_FAILURE(registerStandIn());
    showAndWait("late");
    notifier->Withdraw();
    ASSERT_TRUE(roundTrip());
    ASSERT_EQ(standIn.notified.size(), 1u);
    EXPECT_EQ(standIn.notified[0].summary, "late");
    EXPECT_EQ(standIn.closed, std::vector<uint>{StandInNotifications::kFirstId});
    EXPECT_EQ(fellBack.size(), 1u);
}

TEST_F(DesktopNotifierFixture, ABalloonOfAServiceThatWentAwayIsForgotten)
{
    ASSERT_NO_FATAL_FAILURE(registerStandIn());
    makeNotifier(client());
    showAndWait("before");
    // Refers to the connection opened by registerStandIn. Giving up the name leaves the object
    // exported, so taking the name again is enough to bring the service back.
    QDBusConnection standInBus(kStandInConnection);
    ASSERT_TRUE(standInBus.unregisterService(kService));
    notifier->Show("meanwhile", "text", Notifier::Icon::Information, 1000);
    ASSERT_TRUE(WaitFor([&] { return fellBack.size() == 1; }));

    // A restarted service hands out its ids anew: the old one may be someone else's now.
    ASSERT_TRUE(standInBus.registerService(kService));
    notifier->Withdraw();
    showAndWait("after");
    // "before" and "after" only; "meanwhile" found no service. Had the old id been kept, Withdraw
    // would have closed it or "after" would have named it in replacesId.
    ASSERT_EQ(standIn.notified.size(), 2u);
    EXPECT_EQ(standIn.notified[1].replacesId, 0u);
    EXPECT_TRUE(standIn.closed.empty());
}

} // namespace

