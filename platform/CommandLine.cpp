#include "platform/CommandLine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

// QProcess's own splitter knows only double quotes, so `sh -c 'systemctl poweroff'` would
// reach the program as four words with stray quotes.
CommandWords SplitCommandLine(const QString& line)
{
    enum class Quote { None, Single, Double };
    CommandWords out;
    QString word;
    bool inWord = false; // '' is a word too, an empty one
    Quote quote = Quote::None;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        switch (quote) {
        case Quote::Single:
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == u'"')
                quote = Quote::None;
            else if (c == u'\\' && i + 1 < n && QStringView(u"\"\\$`").contains(line[i + 1]))
                word += line[++i];
            else
                word += c;
            break;
        case Quote::None:
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (inWord) out.words << std::exchange(word, QString());
                inWord = false;
                break;
            }
            inWord = true;
            if (c == u'\'')
                quote = Quote::Single;
            else if (c == u'"')
                quote = Quote::Double;
            else if (c == u'\\' && i + 1 < n)
                word += line[++i];
            else
                word += c;
            break;
        }
    }
    if (quote != Quote::None) return {{}, "unterminated quote"};
    if (inWord) out.words << word;
    return out;
}

namespace {

struct ProcessIds {
    pid_t pid;
    pid_t parent;
    pid_t group;
    pid_t session;
    bool marked; // its environment holds the run's mark
};

// Whether the process's environment holds `mark` ("\0NAME=value\0", the
// NULs included). Read in pieces on the stack, with the end of each piece
// kept for a mark that spans two.
bool EnvironmentHolds(long pid, const QByteArray& mark)
{
    constexpr std::size_t kPiece = 4096;
    char buffer[kPiece + RunMark::kMaxLength + 2];
    const std::size_t markLength = static_cast<std::size_t>(mark.size());
    if (markLength > RunMark::kMaxLength + 2) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // ended meanwhile, or another user's
    buffer[0] = '\0';         // the first variable has no NUL before it
    std::size_t kept = 1;
    bool found = false;
    for (ssize_t n; !found && (n = ::read(fd, buffer + kept, kPiece)) > 0;) {
        const std::size_t length = kept + static_cast<std::size_t>(n);
        found = ::memmem(buffer, length, mark.constData(), markLength) != nullptr;
        kept = std::min(length, markLength - 1);
        std::memmove(buffer, buffer + length - kept, kept);
    }
    ::close(fd);
    return found;
}

// Every process of the system as /proc tells it. Plain system calls into a
// buffer on the stack: this runs when descriptors or memory may be short.
std::vector<ProcessIds> ListProcesses(const QByteArray& mark)
{
    std::vector<ProcessIds> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue; // ended meanwhile
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // The name in parentheses may hold anything, parentheses too.
        const char* afterName = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0, group = 0, session = 0;
        if (!afterName ||
            std::sscanf(afterName + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) != 4)
            continue;
        out.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group),
                       static_cast<pid_t>(session), !mark.isEmpty() && EnvironmentHolds(pid, mark)});
    }
    ::closedir(proc);
    return out;
}

// What a command has started, as far as it can be found: its descendants,
// whoever lives in a process group or a session that one of them leads, so
// a child that left with setsid goes too, and whoever carries the run's mark,
// so one whose parent and session leader have both ended goes as well. The
// command itself is not yet reaped, so every pid taken here still names the
// process it did.
std::set<pid_t> StartedBy(pid_t command, const QByteArray& mark)
{
    const std::vector<ProcessIds> processes = ListProcesses(mark);
    std::set<pid_t> found{command};
    const pid_t self = ::getpid();
    for (bool grew = true; grew;) {
        grew = false;
        for (const ProcessIds& p : processes) {
            if (p.pid == self || found.count(p.pid)) continue;
            if (p.marked || found.count(p.parent) || found.count(p.group) || found.count(p.session)) {
                found.insert(p.pid);
                grew = true;
            }
        }
    }
    return found;
}

} // namespace

RunMark RunMark::Next()
{
    static unsigned serial = 0;
    return {QStringLiteral("%1.%2").arg(::getpid()).arg(++serial)};
}

QByteArray RunMark::searched() const { return '\0' + QByteArray(kName) + '=' + value.toLatin1() + '\0'; }

void KillAllStartedBy(pid_t command, const RunMark& mark)
{
    const QByteArray searched = mark.searched();
    // Stopped before anything is killed: a parent that dies hands its
    // children to init, and a child that left the command's group could then
    // no longer be told from any other process. Stopped processes fork no
    // more, so the listing settles after a round or two.
    ::kill(-command, SIGSTOP);
    std::set<pid_t> stopped;
    for (int round = 0; round < 8; ++round) {
        bool more = false;
        for (const pid_t pid : StartedBy(command, searched))
            if (stopped.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                more = true;
            }
        if (!more) break;
    }
    ::kill(-command, SIGKILL);
    for (const pid_t pid : stopped) ::kill(pid, SIGKILL);
}
