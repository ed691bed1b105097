/*
 * Reads and raises the process's RLIMIT_NOFILE soft limit, and words a message when it is below a
 * caller's need.
 */
#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<long> OpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<long>(limit.rlim_cur);
}

std::optional<QString> OpenFileLimitTooLow(long needed)
{
    const std::optional<long> limit = OpenFileLimit();
    // An unlimited or unreadable limit counts as enough; with 1024 needed, 1024 passes and 1023
    // gives the text.
    if (!limit || *limit >= needed) return std::nullopt;
    return QStringLiteral("needs at least %1 open files; the limit is %2").arg(needed).arg(*limit);
}
