#include "upsconfig/SelfTest.h"

#include "platform/MessagePump.h"
#include "upsconfig/UpsConfigView.h"
#include "upslink/CommandLink.h"
#include "upslink/UpsCommands.h"
#include "upsstate/ReadingTable.h"

const SelfTest::Kind SelfTest::kSystem{"3", "SYS PASSED", "SYS FAILED "};
const SelfTest::Kind SelfTest::kBattery{"4", "BAT PASSED", "BAT FAILED "};

namespace {

constexpr const char* kArmCode = "2";
// Only the last of these result queries counts; the UPS settles its answer
// over the first ones.
constexpr int kResultQueries = 3;
const QString kPassed = QStringLiteral("1");

// The UPS announces the test's start with its event character, which often
// arrives in front of the first event-code reply: the line "!vAa8388608"
// reads "a8388608" (the transaction cuts as many characters as the name has).
// That is still the running test, not its end; taking it as the end would
// show a result the UPS has not decided yet.
bool TestRunning(const QString& code)
{
    return code == SelfTest::kTestRunningCode || code == QLatin1Char('a') + SelfTest::kTestRunningCode;
}

} // namespace

void SelfTest::Run(const Kind& kind)
{
    m_left = false;
    m_view.ShowTestStatus(TestLook::Running, QStringLiteral("Please wait..."));
    m_link.QueryUPS(QString(Cmd::TestStart) + QLatin1String(kArmCode), true);
    m_link.QueryUPS(QString(Cmd::TestStart) + QLatin1String(kind.startCode), true);

    QString code = m_link.QueryUPS(QLatin1String(kEventCodeRow.query), false);
    while (TestRunning(code) && !m_left) {
        MessagePump::ProcessPendingMessages();
        if (m_left) break;
        code = m_link.QueryUPS(QLatin1String(kEventCodeRow.query), false);
    }

    QString result;
    if (!m_left && !m_link.Released())
        for (int i = 0; i < kResultQueries; ++i) result = m_link.QueryUPS(Cmd::TestResult, false);
    // Compared as the transaction returns it: " 1" is not "1".
    if (result == kPassed)
        m_view.ShowTestStatus(TestLook::Passed, QString::fromLatin1(kind.passedText));
    else
        m_view.ShowTestStatus(TestLook::Failed, QString::fromLatin1(kind.failedText));
}
