// Where the program keeps its files: the folder given, its own folder, or the
// user's folders when it was installed where it cannot write.
#include "core/ProgramOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// HOME and the XDG variables pointed into a scratch folder, and put back.
class ScratchHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT_TRUE returns from SetUp when the scratch folder could not be made, before any
        // variable of the real environment is changed.
        ASSERT_TRUE(scratch.isValid());
        // One entry for each variable, in the order of kVariables. nullopt marks a variable that
        // was unset, so TearDown can unset it again instead of leaving it set to an empty value.
        for (const char* name : kVariables)
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // The folder named here is not created; the test's last check, that the scratch folder is
        // still empty, depends on that.
        qputenv("HOME", QFile::encodeName(home()));
        SetProgramIdentity();
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved[i])
                qputenv(kVariables[i], *saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }

    QString home() const { return scratch.filePath(QStringLiteral("home")); }

    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};
    QTemporaryDir scratch;
    // Entry i belongs to kVariables[i]; SetUp fills it and TearDown reads it by the same index.
    std::vector<std::optional<QByteArray>> saved;
};

TEST_F(ScratchHome, TheFoldersForAStart)
{
    const QString given = scratch.filePath(QStringLiteral("given"));
    // Just a path, with nothing on disk behind it: whether it can be written is passed to
    // ChooseFolders as a flag, so the cases need no permissions set up.
    const QString own = scratch.filePath(QStringLiteral("usr/bin"));
    const QString xdg = scratch.filePath(QStringLiteral("xdg"));
    struct Case {
        const char* name;
        QString givenFolder;
        bool ownWritable;
        QString configHome; // XDG_CONFIG_HOME; empty: unset
        QString stateHome;  // XDG_STATE_HOME; empty: unset
        ProgramFolders folders;
    };
    // The last pair of each case is config, then state. The paths are compared as text, so
    // XDG_STATE_HOME given as xdg/s/ must come out as xdg/s/KavrinUPS, with a single slash.
    const Case cases[] = {
        {"--folder, though the program's folder can be written", given, true, {}, {}, {given, given}},
        {"--folder, where the program's folder cannot be written", given, false, {}, {}, {given, given}},
        {"the program's own folder while it can be written", {}, true, xdg + "/c", xdg + "/s", {own, own}},
        {"installed: the user's folders under HOME",
         {},
         false,
         {},
         {},
         {home() + "/.config/KavrinUPS", home() + "/.local/state/KavrinUPS"}},
        {"installed, with XDG folders set",
         {},
         false,
         xdg + "/c",
         xdg + "/s/",
         {xdg + "/c/KavrinUPS", xdg + "/s/KavrinUPS"}},
        {"installed, with a relative XDG_STATE_HOME, which does not count",
         {},
         false,
         {},
         QStringLiteral("state"),
         {home() + "/.config/KavrinUPS", home() + "/.local/state/KavrinUPS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or unset anew for each case, so neither the user's own
        // environment nor the case before reaches ChooseFolders.
        for (const auto& [name, value] :
             {std::pair{"XDG_CONFIG_HOME", c.configHome}, std::pair{"XDG_STATE_HOME", c.stateHome}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        }
        const ProgramFolders folders = ChooseFolders(c.givenFolder, own, c.ownWritable);
        EXPECT_EQ(folders.config, c.folders.config);
        EXPECT_EQ(folders.state, c.folders.state);
    }
    // Choosing makes nothing; the start makes the folders it uses.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
