// The manual pages and the desktop metadata, as Debian's tools check them:
// man renders every page without a warning, kavrinupsd(8) has an entry for
// every key the program writes to KavrinUPS.ini and every page one for every
// option its program takes, and the desktop entry and the AppStream
// metainfo pass their validators.
#include "records/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kSource = QStringLiteral(KAVRIN_SOURCE_DIR);

struct Ended {
    int status = -1; // -1: did not start or did not end in time
    QByteArray out;
    QByteArray err;
};

Ended RunToEnd(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = {})
{
    QProcess process;
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, {}, process.errorString().toLocal8Bit()};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString PageText(const QString& page)
{
    QFile file(kSource + QStringLiteral("/man/") + page);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page's text with roff's escaped minus as the plain one the user types.
QString PlainPageText(const QString& page) { return PageText(page).replace(QStringLiteral("\\-"), "-"); }

// From the heading that matches to the next heading of a section or a subsection.
QString PartUnder(const QString& text, const QString& heading)
{
    const auto match = QRegularExpression(heading, QRegularExpression::MultilineOption).match(text);
    if (!match.hasMatch()) return {};
    static const QRegularExpression next(QStringLiteral("^\\.S[SH] "), QRegularExpression::MultilineOption);
    const qsizetype end = text.indexOf(next, match.capturedEnd());
    return text.mid(match.capturedStart(), end < 0 ? -1 : end - match.capturedStart());
}

struct Page {
    const char* file;
    const char* program; // the executable whose options it documents
    QStringList helpArguments;
};
void PrintTo(const Page& page, std::ostream* out) { *out << page.file; }

const Page kPages[] = {
    {"kavrinups.1", KAVRINUPS_PATH, {"--help"}},
    {"kavrinupsd.8", KAVRINUPSD_PATH, {"--help"}},
    {"upssim.1", UPSSIM_PATH, {"--no-such-option"}}, // its usage comes with the error
};

class ManualPage : public ::testing::TestWithParam<Page> {};

TEST_P(ManualPage, RendersWithoutAWarning)
{
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty()) GTEST_SKIP() << "man is not installed (Debian's man-db)";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "80");
    environment.insert("LC_ALL", "C.UTF-8");
    const Ended rendered =
        RunToEnd(man, {"--warnings", "-E", "UTF-8", "-l", kSource + "/man/" + GetParam().file}, environment);
    EXPECT_EQ(rendered.status, 0) << rendered.err.toStdString();
    EXPECT_EQ(rendered.err.toStdString(), "");
    EXPECT_TRUE(rendered.out.contains("NAME")) << rendered.out.toStdString();
}

TEST_P(ManualPage, DocumentsEveryOptionOfTheProgram)
{
    const Page& page = GetParam();
    const Ended help = RunToEnd(QString::fromLatin1(page.program), page.helpArguments);
    ASSERT_NE(help.status, -1) << help.err.toStdString();
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\\[,])(--[a-z][a-z-]*)"));
    QStringList options;
    for (auto it = option.globalMatch(QString::fromLocal8Bit(help.out + help.err)); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Qt's own options, and the made-up one that brought the usage.
        if (name != "--help-all" && !page.helpArguments.contains(name)) options << name;
    }
    options.removeDuplicates();
    ASSERT_FALSE(options.isEmpty()) << "no option in: " << (help.out + help.err).toStdString();
    const QString text = PartUnder(PlainPageText(page.file), QStringLiteral("^\\.SH OPTIONS"));
    ASSERT_FALSE(text.isEmpty()) << page.file << " has no OPTIONS";
    for (const QString& name : options) {
        // An entry's tag: ".B --find", ".BI --folder dir", ".BR -h , --help".
        const QRegularExpression entry("^\\.B[IR]? (?:.*\\s)?" + QRegularExpression::escape(name) +
                                           "(?![\\w-])",
                                       QRegularExpression::MultilineOption);
        EXPECT_TRUE(text.contains(entry)) << page.file << " has no entry for " << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<Page>& info) {
                             return QString::fromLatin1(info.param.file).section('.', 0, 0).toStdString();
                         });

// Every key the program writes has an entry under the heading of its
// section in kavrinupsd(8).
TEST(ManualPages, KavrinupsdDocumentsEveryKeyOfTheIniFile)
{
    QTemporaryDir folder;
    const QString ini = folder.filePath(QLatin1String(kIniFileName));
    ConfigWrite(ini, ConfigDefaults());
    QFile written(ini);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));

    const QString text = PageText("kavrinupsd.8");
    const auto sectionPart = [&text](const QString& section) {
        return PartUnder(text, "^\\.SS .*\\[" + QRegularExpression::escape(section) + "\\]");
    };

    QString section;
    int keys = 0;
    for (const QByteArray& raw : written.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const QString key = line.section('=', 0, 0);
        if (key.isEmpty() || key == line) continue;
        ++keys;
        const QString part = sectionPart(section);
        ASSERT_FALSE(part.isEmpty()) << "kavrinupsd.8 has no heading for [" << section.toStdString() << "]";
        const QRegularExpression entry("^\\.B[IR]? " + QRegularExpression::escape(key) + "=",
                                       QRegularExpression::MultilineOption);
        EXPECT_TRUE(part.contains(entry))
            << "kavrinupsd.8 has no entry for [" << section.toStdString() << "] " << key.toStdString();
    }
    EXPECT_GT(keys, 20) << "the written file held too few keys to tell anything";
}

struct Validator {
    const char* program;
    const char* debianPackage;
    QStringList arguments;
    const char* file;
};
void PrintTo(const Validator& v, std::ostream* out) { *out << v.program; }

const Validator kValidators[] = {
    {"desktop-file-validate", "desktop-file-utils", {}, "desktop/kavrinups.desktop"},
    {"appstreamcli", "appstream", {"validate", "--no-net"}, "desktop/org.example.kavrinups.metainfo.xml"},
};

class DesktopMetadata : public ::testing::TestWithParam<Validator> {};

// Warnings count as failures: a software centre may drop an entry for them.
TEST_P(DesktopMetadata, PassesDebiansValidator)
{
    const Validator& v = GetParam();
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(v.program));
    if (program.isEmpty())
        GTEST_SKIP() << v.program << " is not installed (Debian's " << v.debianPackage << ")";
    const Ended checked = RunToEnd(program, v.arguments + QStringList{kSource + '/' + v.file});
    EXPECT_EQ(checked.status, 0) << checked.out.toStdString() << checked.err.toStdString();
    for (const QByteArray& line : (checked.out + checked.err).split('\n'))
        EXPECT_FALSE(line.contains("warning") || line.startsWith("W:") || line.startsWith("E:"))
            << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Validators, DesktopMetadata, ::testing::ValuesIn(kValidators),
                         [](const ::testing::TestParamInfo<Validator>& info) {
                             return QString::fromLatin1(info.param.program).remove('-').toStdString();
                         });

} // namespace
