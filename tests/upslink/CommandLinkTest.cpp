// The command transaction over an in-memory line: the buffer and trimming
// rules that a real device cannot be made to show on demand.
#include "upslink/CommandLink.h"
#include "support/FakeSerialLine.h"
#include "support/WaitFor.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class CommandLinkTest : public ::testing::Test {
protected:
    FakeSerialLine line;
    CommandLink link{line};
};

TEST_F(CommandLinkTest, ControlCharactersInFrontLetTheLineTakeInTheCarriageReturn)
{
    // Two blanks in front: the line is cut at the untrimmed position of the
    // carriage return, so it takes in that CR and one byte after it; the
    // value keeps them because they are not at its end.
    line.setReply("vI0U?", {{QByteArray("  vI0U230\rXY")}, 5});
    EXPECT_EQ(link.QueryUPS("vI0U", false), QString("230\rX"));
}

TEST_F(CommandLinkTest, LineEndsAtNulCharacter)
{
    line.setReply("vDM?", {{QByteArray("vDMKav\0rin\r", 11)}, 5});
    EXPECT_EQ(link.QueryUPS("vDM", false), "Kav");
}

TEST_F(CommandLinkTest, BufferOverEightKilobytesIsDroppedBeforeTheNextCluster)
{
    // Garbage between transactions accumulates; the next wait empties it.
    line.deliver({QByteArray(8193, 'x')}, 0);
    ASSERT_TRUE(WaitFor([&] { return link.RxBuffer().size() == 8193; }));
    line.deliver({QByteArray("yz")}, 0);
    EXPECT_TRUE(WaitFor([&] { return link.RxBuffer() == "yz"; }));
}

TEST_F(CommandLinkTest, ExactlyEightKilobytesAreKept)
{
    line.deliver({QByteArray(8192, 'x'), QByteArray("y")}, 0);
    ASSERT_TRUE(WaitFor([&] { return link.RxBuffer().size() == 8193; }));
    EXPECT_TRUE(link.RxBuffer().endsWith("xy"));
}

TEST_F(CommandLinkTest, PortClosedDuringTheWaitEndsItWithoutTouchingTheEcho)
{
    QSignalSpy rxEchoes(&link, &CommandLink::rxEcho);
    QTimer::singleShot(30, [this] { line.setActive(false); });
    EXPECT_EQ(link.QueryUPS("vI0U", false), "");
    EXPECT_FALSE(link.RxTimedOut()); // ended by the closed port, not the time-out
    EXPECT_EQ(rxEchoes.count(), 0);
}

TEST_F(CommandLinkTest, EventCharacterSetsEventPendingAndStaysInTheData)
{
    line.setReply("vAa?", {{QByteArray("!vAa0\r")}, 5});
    EXPECT_EQ(link.QueryUPS("vAa", false), "a0");
    EXPECT_TRUE(link.EventPending());
}

TEST_F(CommandLinkTest, EchoesShowCommandAndReplyLine)
{
    QSignalSpy tx(&link, &CommandLink::txEcho);
    QSignalSpy rx(&link, &CommandLink::rxEcho);
    line.setReply("vFc230!", {{QByteArray("vFc230\r")}, 5});
    link.QueryUPS("vFc230", true);
    ASSERT_EQ(tx.count(), 1);
    EXPECT_EQ(tx.at(0).at(0).toString(), "vFc230!\r");
    ASSERT_EQ(rx.count(), 1);
    EXPECT_EQ(rx.at(0).at(0).toString(), "vFc230");
    EXPECT_EQ(line.sent.value(0), "vFc230!\r");
}

TEST_F(CommandLinkTest, SerialErrorsGoToThePaneOnly)
{
    QSignalSpy pane(&link, &CommandLink::paneLine);
    int logged = 0;
    link.setEventLog([&](const QString&) { ++logged; });
    emit line.ProcessError(1, 2, "Error reopening Port");
    ASSERT_EQ(pane.count(), 1);
    EXPECT_EQ(pane.at(0).at(0).toString(), "COM: Error reopening Port");
    EXPECT_EQ(logged, 0);
}

} // namespace
