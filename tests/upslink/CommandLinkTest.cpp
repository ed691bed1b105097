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

TEST_F(CommandLinkTest, RepliesBelongToTheirCommand)
{
    struct Case {
        const char* name;
        QString command; // as passed to QueryUPS
        bool isSet;
        QList<QByteArray> clusters;
        QString value;
        QStringList echoes; // RX, in order
        bool answered;      // how the wait ended: a late reply to another command is no answer
    };
    const Case cases[] = {
        {"late reply to another command first",
         "vI0U",
         false,
         {"vI0f501\r", "vI0U230\r"},
         "230",
         {"vI0f501", "vI0U230"},
         true},
        {"both in one cluster", "vI0U", false, {"vI0f501\rvI0U231\r"}, "231", {"vI0f501", "vI0U231"}, true},
        {"only another command's reply: no value", "vI0U", false, {"vI0f501\r"}, "", {"vI0f501", ""}, false},
        {"version query takes no measurement",
         "",
         false,
         {"vBU272\r", "4.06 3.00\r"},
         "4.06 3.00",
         {"vBU272", "4.06 3.00"},
         true},
        // The echoed name is not checked beyond that: these stay as they were.
        {"unknown prefix is cut blindly", "vO0P", false, {"XXXX206\r"}, "206", {"XXXX206"}, true},
        {"event character in front", "vAa", false, {"!vAa0\r"}, "a0", {"!vAa0"}, true},
        {"line feed in front", "vIB", false, {"\nvIB0\r"}, "0", {"vIB0"}, true},
        {"set answered by its bare name", "vFc230", true, {"vFc\r"}, "", {"vFc"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerialLine fresh;
        CommandLink freshLink{fresh};
        QSignalSpy rx(&freshLink, &CommandLink::rxEcho);
        QSignalSpy waits(&freshLink, &CommandLink::replyWaitEnded);
        fresh.setReply(c.command.toLatin1() + (c.isSet ? "!" : "?"), {c.clusters, 5});
        EXPECT_EQ(freshLink.QueryUPS(c.command, c.isSet), c.value);
        QStringList echoes;
        for (const QList<QVariant>& e : rx) echoes << e.at(0).toString();
        EXPECT_EQ(echoes, c.echoes);
        ASSERT_EQ(waits.count(), 1);
        EXPECT_EQ(waits.at(0).at(0).toBool(), c.answered);
    }
}

TEST_F(CommandLinkTest, NothingFromBeforeTheCommandIsItsReply)
{
    // A stray line that came between two transactions.
    line.deliver({"vBU272\r"}, 0);
    ASSERT_TRUE(WaitFor([&] { return link.RxBuffer().contains('\r'); }));
    line.setReply("vIB?", {{QByteArray("0\r")}, 5});
    EXPECT_EQ(link.QueryUPS("vIB", false), ""); // "0" is not longer than the name
    EXPECT_FALSE(link.RxBuffer().contains("vBU"));
}

} // namespace
